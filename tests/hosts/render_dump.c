/* Draws a picture through the renderer's C API and writes what a host receives, as the
 * reference the host tests compare against:
 *
 *     ZEDREF width height model paletteSize xDpi yDpi\n
 *     palette: paletteSize red, green, blue triples
 *     height lines: index bytes (indexed, bilevel), RGBA (rgba) or RGB (rgb)
 *
 * Exit status 0: drawn; 3: drawn with a warning about a damaged opcode stream; 2: the picture
 * could not be drawn. The renderer's message goes to standard error. */
#include <stdio.h>
#include <stdlib.h>

#include "zedpict_render.h"

static int fail(ZedRender *r, int status) {
    const char *message = zedRenderMessage(r);
    fprintf(stderr, "%s\n", message[0] ? message : zedRenderStatusText(status));
    zedRenderFree(r);
    return 2;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: render_dump PICTURE OUTPUT\n");
        return 64;
    }
    ZedRender *r = zedRenderNew();
    if (r == NULL) return 2;
    int status = zedRenderOpenFile(r, argv[1]);
    if (status != ZED_RENDER_OK) return fail(r, status);
    ZedRenderInfo info;
    status = zedRenderGetInfo(r, &info);
    if (status != ZED_RENDER_OK) return fail(r, status);
    const int warned = zedRenderHasWarning(r);
    if (warned) fprintf(stderr, "%s\n", zedRenderMessage(r));

    uint8_t palette[768];
    int entries = 0, format = ZED_RENDER_RGB, pixelBytes = 3;
    if (info.model == ZED_RENDER_MODEL_INDEXED || info.model == ZED_RENDER_MODEL_BILEVEL) {
        entries = info.paletteSize;
        if (entries < 1 || entries > 256) return fail(r, ZED_RENDER_ERR_ARGUMENT);
        status = zedRenderGetPalette(r, palette, sizeof palette);
        if (status != ZED_RENDER_OK) return fail(r, status);
        format = ZED_RENDER_INDEX;
        pixelBytes = 1;
    } else if (info.model == ZED_RENDER_MODEL_RGBA) {
        format = ZED_RENDER_RGBA;
        pixelBytes = 4;
    }
    FILE *out = fopen(argv[2], "wb");
    if (out == NULL) {
        perror(argv[2]);
        zedRenderFree(r);
        return 2;
    }
    fprintf(out, "ZEDREF %d %d %d %d %.6f %.6f\n", (int)info.width, (int)info.height,
            (int)info.model, entries, info.xDpi, info.yDpi);
    fwrite(palette, 3, (size_t)entries, out);
    const size_t stride = (size_t)info.width * (size_t)pixelBytes;
    uint8_t *line = malloc(stride ? stride : 1);
    for (int32_t y = 0; y < info.height && line != NULL; y++) {
        status = zedRenderReadLines(r, format, line, 0, 1);
        if (status != ZED_RENDER_OK) break;
        fwrite(line, 1, stride, out);
    }
    free(line);
    const int written = fclose(out) == 0;
    if (status != ZED_RENDER_OK || !written) return fail(r, status);
    zedRenderFree(r);
    return warned ? 3 : 0;
}

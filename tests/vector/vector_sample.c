/* Writes what the vector clients check for one picture, through the renderer's C API only:
 *
 *     zedpict_vector_sample IN.pict OUT
 *
 * makes OUT.svg and OUT.pdf (zedRenderWriteVectorFile) and OUT.ppm (the antialiased raster
 * render, ReadLines in RGB), and prints "width height xDpi yDpi pixelBands drawingOpcodes codec"
 * (the first QuickTime image's codec, or "-").
 * Exit status: 0 done, 2 the picture does not render (message on stderr), 1 any other failure. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zedpict_render.h"

/* fontconfig keeps its parsed configuration for the life of the process: not a leak of the
 * renderer's, for sanitized builds run without the project's suppression file. */
const char *__lsan_default_suppressions(void);
const char *__lsan_default_suppressions(void) {
    return "leak:libfontconfig.so\n";
}

static int fail(ZedRender *r, const char *what, int status) {
    fprintf(stderr, "%s: %s (%s)\n", what, zedRenderStatusText(status), zedRenderMessage(r));
    return 1;
}

static ZedRender *openPicture(const char *path, int *status) {
    ZedRender *r = zedRenderNew();
    if (r == NULL) {
        *status = ZED_RENDER_ERR_NO_MEMORY;
        return NULL;
    }
    *status = zedRenderSetFlags(r, ZED_RENDER_ANTIALIAS);
    if (*status == ZED_RENDER_OK) *status = zedRenderOpenFile(r, path);
    return r;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s IN.pict OUT\n", argv[0]);
        return 1;
    }
    const char *out = argv[2];
    size_t outLen = strlen(out);
    char *name = malloc(outLen + 5);
    if (name == NULL) return 1;

    int status;
    ZedRender *r = openPicture(argv[1], &status);
    if (r == NULL) return 1;
    if (status != ZED_RENDER_OK) {
        fprintf(stderr, "%s: %s (%s)\n", argv[1], zedRenderStatusText(status), zedRenderMessage(r));
        zedRenderFree(r);
        return 2;
    }
    ZedRenderInfo info;
    status = zedRenderGetInfo(r, &info);
    if (status != ZED_RENDER_OK) return fail(r, "info", status);

    static const char *const extensions[2] = {".svg", ".pdf"};
    static const int formats[2] = {ZED_RENDER_SVG, ZED_RENDER_PDF};
    for (int i = 0; i < 2; i++) {
        memcpy(name, out, outLen);
        strcpy(name + outLen, extensions[i]);
        status = zedRenderWriteVectorFile(r, formats[i], name);
        if (status != ZED_RENDER_OK) return fail(r, name, status);
    }

    /* The raster from a context of its own: the vector output does not disturb the lines. */
    zedRenderFree(r);
    r = openPicture(argv[1], &status);
    if (r == NULL || status != ZED_RENDER_OK) return fail(r, argv[1], status);
    memcpy(name, out, outLen);
    strcpy(name + outLen, ".ppm");
    FILE *ppm = fopen(name, "wb");
    if (ppm == NULL) {
        perror(name);
        return 1;
    }
    size_t lineBytes = (size_t)info.width * 3;
    uint8_t *line = malloc(lineBytes);
    if (line == NULL) return 1;
    fprintf(ppm, "P6\n%d %d\n255\n", (int)info.width, (int)info.height);
    for (int32_t y = 0; y < info.height; y++) {
        status = zedRenderReadLines(r, ZED_RENDER_RGB, line, 0, 1);
        if (status != ZED_RENDER_OK) return fail(r, "lines", status);
        if (fwrite(line, 1, lineBytes, ppm) != lineBytes) {
            perror(name);
            return 1;
        }
    }
    if (fclose(ppm) != 0) {
        perror(name);
        return 1;
    }
    printf("%d %d %g %g %d %d %s\n", (int)info.width, (int)info.height, info.xDpi, info.yDpi,
           (int)info.pixelBands, (int)info.drawingOpcodes,
           info.quickTimeCodec[0] ? info.quickTimeCodec : "-");
    free(line);
    free(name);
    zedRenderFree(r);
    return 0;
}

/* render_consumer PICTURE [WIDTH HEIGHT]: draws the picture through the installed renderer (to
 * fit inside WIDTH x HEIGHT when given) and prints "version=V WIDTHxHEIGHT fnv1a=HASH" over
 * every RGBA line. Built once through pkg-config and once through find_package. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <zedpict_render.h>

/* Draws one picture through the C renderer and prints a hash of its RGBA bytes. main first checks
   that header and library agree on the version, then sets the optional fit size, opens the
   picture, takes the drawn size from the info and reads one line at a time into a single buffer.
   Failures after the renderer exists go through fail(), which prints the message before it frees
   the renderer that supplied it. */
static int fail(ZedRender *r, int status) {
    const char *message = zedRenderMessage(r);
    fprintf(stderr, "%s\n", message[0] ? message : zedRenderStatusText(status));
    zedRenderFree(r);
    return 1;
}

int main(int argc, char **argv) {
    if (argc != 2 && argc != 4) {
        fprintf(stderr, "usage: render_consumer PICTURE [WIDTH HEIGHT]\n");
        return 2;
    }
    const int version = zedRenderVersion();
    if (version != ZEDPICT_RENDER_VERSION_NUMBER) {
        fprintf(stderr, "header version %d, library version %d\n", ZEDPICT_RENDER_VERSION_NUMBER,
                version);
        return 1;
    }
    ZedRender *r = zedRenderNew();
    if (r == NULL) return 1;
    int status = ZED_RENDER_OK;
    if (argc == 4) {
        /* Set before the open, so the size is known when the picture is opened. atoi turns text
           that is not a number into 0. */
        status = zedRenderSetFitSize(r, (int32_t)atoi(argv[2]), (int32_t)atoi(argv[3]));
        if (status != ZED_RENDER_OK) return fail(r, status);
    }
    status = zedRenderOpenFile(r, argv[1]);
    if (status != ZED_RENDER_OK) return fail(r, status);
    ZedRenderInfo info;
    status = zedRenderGetInfo(r, &info);
    if (status != ZED_RENDER_OK) return fail(r, status);
    const size_t stride = (size_t)info.width * 4u;
    uint8_t *line = malloc(stride ? stride : 1u);
    if (line == NULL) return fail(r, ZED_RENDER_ERR_NO_MEMORY);
    uint32_t hash = 2166136261u;
    for (int32_t y = 0; status == ZED_RENDER_OK && y < info.height; y++) {
        status = zedRenderReadLines(r, ZED_RENDER_RGBA, line, 0, 1);
        /* The status test keeps the bytes of a failed line out of the hash. */
        for (size_t i = 0; status == ZED_RENDER_OK && i < stride; i++) {
            hash = (hash ^ line[i]) * 16777619u;
        }
    }
    free(line);
    if (status != ZED_RENDER_OK) return fail(r, status);
    /* The version packs three parts into one number: 0x010203 prints as 1.2.3. */
    printf("version=%d.%d.%d %dx%d fnv1a=%08x\n", version >> 16, (version >> 8) & 0xFF,
           version & 0xFF, (int)info.width, (int)info.height, (unsigned)hash);
    zedRenderFree(r);
    return 0;
}

/* pc_consumer IN.pict: prints "WIDTHxHEIGHT fnv1a=HASH" over every line read, through the C
 * interface alone. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <zedpict.h>

/* Hashes a picture line by line through the C calls, carrying the status in s so that a failure
   stops the loop while the buffer is still freed and the handle closed. */
int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: pc_consumer FILE\n");
        return 2;
    }
    ImageInfo info;
    int16_t h = ZEDOPEN(argv[1], ZED_MODE_READ, &info);
    if (h < 0) {
        fprintf(stderr, "open: %s\n", zedErrorText(h));
        return 1;
    }
    uint16_t bytes = 0;
    int16_t s = ZEDCONTROL(h, ZED_CTL_LINE_SIZE, 0, 0, &bytes);
    /* malloc(0) may return NULL, which would then be taken for a lack of memory. */
    uint8_t *line = malloc(bytes ? bytes : 1);
    if (!line) s = ZED_ERR_NO_MEMORY;
    uint32_t hash = 2166136261u;
    for (int y = 0; s == ZED_OK && y < info.height; y++) {
        s = ZEDGETLINE(h, 1, line, 0);
        for (uint16_t i = 0; s == ZED_OK && i < bytes; i++) hash = (hash ^ line[i]) * 16777619u;
    }
    free(line);
    int16_t closed = ZEDCLOSE(h);
    /* A close error is reported only when nothing failed earlier. */
    if (s == ZED_OK) s = closed;
    if (s != ZED_OK) {
        fprintf(stderr, "read: %s\n", zedErrorText(s));
        return 1;
    }
    printf("%dx%d fnv1a=%08x\n", info.width, info.height, (unsigned)hash);
    return 0;
}

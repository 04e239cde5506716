/* A minimal host: opens a picture, reports its size and layout, reads every line as 8-bit
 * samples and prints the mean of each byte of a pixel. Usage: read_picture FILE.pict */
#include <stdio.h>
#include <stdlib.h>

#include "zedpict.h"

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    ImageInfo info;
    const int16_t h = ZEDOPEN(argv[1], ZED_MODE_READ, &info);
    if (h < 0) {
        fprintf(stderr, "%s: %s\n", argv[1], zedErrorText(h));
        return 1;
    }
    uint16_t lineBytes = 0;
    ZEDCONTROL(h, ZED_CTL_LINE_SIZE, 0, 0, &lineBytes);
    const int perPixel = lineBytes / info.width; /* 1 for indices, 3 for RGB */
    printf("%d x %d, colour type %d, %d bits per sample, %u bytes per line\n", info.width,
           info.height, info.colorType, info.bitsPerSample, lineBytes);
    unsigned char *line = malloc(lineBytes);
    double sum[4] = {0, 0, 0, 0};
    int16_t status = 0;
    for (int y = 0; y < info.height && status == 0; y++) {
        status = ZEDGETLINE(h, 1, line, 0);
        for (int i = 0; i < lineBytes; i++) sum[i % perPixel % 4] += line[i];
    }
    free(line);
    ZEDCLOSE(h);
    if (status != 0) {
        fprintf(stderr, "%s: %s\n", argv[1], zedErrorText(status));
        return 1;
    }
    printf("mean:");
    for (int c = 0; c < perPixel && c < 4; c++) printf(" %.1f", sum[c] / info.width / info.height);
    printf("\n");
    return 0;
}

/* Makes examples/sample.pict: an 80 x 60 test pattern (colour bars above ramps of grey, red,
 * green and blue) written as a 32-bit PICT picture through the zedpict C interface.
 *
 *   make_sample OUT.pict
 */
#include <stdio.h>
#include <string.h>

#include "zedpict.h"

enum { kWidth = 80, kHeight = 60, kBarRows = 36 };

/* White, yellow, cyan, green, magenta, red, blue, black: eight bars of 10 pixels. */
static const unsigned char kBars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255},
                                          {0, 255, 0},     {255, 0, 255}, {255, 0, 0},
                                          {0, 0, 255},     {0, 0, 0}};

static void patternLine(int y, unsigned char *rgb) {
    for (int x = 0; x < kWidth; x++) {
        unsigned char *p = rgb + 3 * x;
        if (y < kBarRows) {
            memcpy(p, kBars[x / (kWidth / 8)], 3);
            continue;
        }
        /* Four ramps of six lines each, black on the left to full on the right. */
        const int ramp = (y - kBarRows) / 6, level = x * 255 / (kWidth - 1);
        p[0] = (unsigned char)(ramp == 0 || ramp == 1 ? level : 0);
        p[1] = (unsigned char)(ramp == 0 || ramp == 2 ? level : 0);
        p[2] = (unsigned char)(ramp == 0 || ramp == 3 ? level : 0);
    }
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_sample OUT.pict\n");
        return 2;
    }
    ImageInfo info;
    memset(&info, 0, sizeof info);
    info.width = kWidth;
    info.height = kHeight;
    info.colorType = 3;     /* RGB */
    info.bitsPerSample = 8; /* 32-bit pixels */
    info.compression = 2;   /* PackBits */
    const int16_t h = ZEDOPEN(argv[1], ZED_MODE_CREATE, &info);
    if (h < 0) {
        fprintf(stderr, "make_sample: %s: %s\n", argv[1], zedErrorText(h));
        return 1;
    }
    int32_t dpi[2] = {72, 72};
    int16_t status = ZEDCONTROL(h, ZED_CTL_RESOLUTION, 0x3, 0, dpi);
    unsigned char line[3 * kWidth];
    for (int y = 0; y < kHeight && status == 0; y++) {
        patternLine(y, line);
        status = ZEDPUTLINE(h, 1, line, 0);
    }
    const int16_t closed = ZEDCLOSE(h);
    if (status == 0) status = closed;
    if (status != 0) {
        fprintf(stderr, "make_sample: %s: %s\n", argv[1], zedErrorText(status));
        return 1;
    }
    return 0;
}

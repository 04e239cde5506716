/* Prints a PNG's pixels as 8-bit RGBA, rows top to bottom, after a line "WIDTH HEIGHT": two
 * PNGs that show the same picture print the same bytes, whatever their colour types, depths,
 * filters and compression. libpng's simplified reader, so the check does not share code with
 * the writer it checks.
 *
 *   zedpict_bench_png_pixels FILE.png | sha256sum
 */
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE.png\n", argv[0]);
        return 2;
    }
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, argv[1])) {
        fprintf(stderr, "%s: %s\n", argv[1], image.message);
        return 1;
    }
    image.format = PNG_FORMAT_RGBA;
    png_bytep pixels = malloc(PNG_IMAGE_SIZE(image));
    if (!pixels || !png_image_finish_read(&image, NULL, pixels, 0, NULL)) {
        fprintf(stderr, "%s: %s\n", argv[1], pixels ? image.message : "out of memory");
        free(pixels);
        return 1;
    }
    printf("%u %u\n", (unsigned)image.width, (unsigned)image.height);
    fwrite(pixels, 1, PNG_IMAGE_SIZE(image), stdout);
    free(pixels);
    return fflush(stdout) == 0 ? 0 : 1;
}

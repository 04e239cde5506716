/* The floor of a conversion as a whole process: what any converter must at least do.
 *
 *   zedpict_bench_floor copy IN OUT BYTES   reads IN in 1 MiB blocks, writes BYTES bytes to OUT
 *                                           in 1 MiB blocks
 *   zedpict_bench_floor png IN OUT BYTES    decodes the PNG IN row by row with libpng (8 bits
 *                                           per sample), then writes BYTES bytes to OUT as above
 *
 * The bytes written are those last read (copy) or the last decoded row repeated (png): the
 * contents do not matter to the time, only that each byte is produced by a read. Exit status
 * 0, or 1 with a message. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#ifdef ZEDPICT_FLOOR_PNG
#include <png.h>
#endif

enum { kBlock = 1 << 20 };

static unsigned char block[kBlock];

static int fail(const char *what, const char *name) {
    fprintf(stderr, "zedpict_bench_floor: %s %s: %s\n", what, name, strerror(errno));
    return 1;
}

static int readAll(const char *name) {
    const int fd = open(name, O_RDONLY);
    if (fd < 0) return fail("cannot open", name);
    for (;;) {
        const ssize_t got = read(fd, block, kBlock);
        if (got < 0) {
            close(fd);
            return fail("cannot read", name);
        }
        if (got == 0) break;
    }
    close(fd);
    return 0;
}

#ifdef ZEDPICT_FLOOR_PNG
static int decodePng(const char *name) {
    FILE *f = fopen(name, "rb");
    if (!f) return fail("cannot open", name);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png ? png_create_info_struct(png) : NULL;
    unsigned char *row = NULL;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, NULL);
        free(row);
        fclose(f);
        fprintf(stderr, "zedpict_bench_floor: %s: not a PNG it can read\n", name);
        return 1;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    png_set_strip_16(png);
    png_set_packing(png);
    png_set_expand(png);
    png_read_update_info(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    row = malloc(rowBytes);
    if (!row) longjmp(png_jmpbuf(png), 1);
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, row, NULL);
    png_read_end(png, NULL);
    for (size_t i = 0; i < kBlock; ++i) block[i] = row[i % rowBytes];
    png_destroy_read_struct(&png, &info, NULL);
    free(row);
    fclose(f);
    return 0;
}
#endif

static int writeBytes(const char *name, unsigned long long bytes) {
    const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return fail("cannot create", name);
    while (bytes > 0) {
        const size_t n = bytes < kBlock ? (size_t)bytes : kBlock;
        const ssize_t put = write(fd, block, n);
        if (put <= 0) {
            close(fd);
            return fail("cannot write", name);
        }
        bytes -= (unsigned long long)put;
    }
    if (close(fd) != 0) return fail("cannot write", name);
    return 0;
}

int main(int argc, char **argv) {
    if (argc != 5 || (strcmp(argv[1], "copy") != 0 && strcmp(argv[1], "png") != 0)) {
        fprintf(stderr, "usage: %s copy|png IN OUT BYTES\n", argv[0]);
        return 2;
    }
    char *end;
    const unsigned long long bytes = strtoull(argv[4], &end, 10);
    if (*argv[4] == '\0' || *end != '\0') {
        fprintf(stderr, "zedpict_bench_floor: BYTES must be a number, not %s\n", argv[4]);
        return 2;
    }
    int status;
    if (strcmp(argv[1], "png") == 0) {
#ifdef ZEDPICT_FLOOR_PNG
        status = decodePng(argv[2]);
#else
        fprintf(stderr, "zedpict_bench_floor: built without libpng\n");
        return 2;
#endif
    } else {
        status = readAll(argv[2]);
    }
    return status != 0 ? status : writeBytes(argv[3], bytes);
}

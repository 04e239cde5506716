/*
 * Turns one row of PNG pixels or palette indices into the bytes that go to the deflater. For a
 * fixed filter, filterRow writes the type byte and has filterOne pick the loops built for that
 * pixel size; for Adaptive it runs several candidates and compares them by signedSum. The filter
 * functions read the unfiltered rows and write elsewhere, so the output must not overlap either
 * input row. packIndices is a separate step, to be run before filtering, since filters work on
 * packed bytes. No state is kept between calls except the capacity of the caller's scratch.
 */
#include "png_filter.h"

#include <cstdlib>
#include <cstring>

namespace zedcli {
namespace {

// Each filter is a loop over whole rows with no dependence between bytes (the predictors read
// the unfiltered rows), which the compiler vectorises; the first pixel, which has no left
// neighbour, is done apart.

template <size_t Bpp>
void sub(const uint8_t *__restrict row, size_t bytes, uint8_t *__restrict o) {
    // A row shorter than one pixel is copied whole, and the loop from Bpp then has nothing to do.
    const size_t first = bytes < Bpp ? bytes : Bpp;
    for (size_t i = 0; i < first; ++i) o[i] = row[i];
    // The cast wraps modulo 256, which a decoder undoes by adding: 5 after 250 gives 11, and 250 +
    // 11 wraps back to 5.
    for (size_t i = Bpp; i < bytes; ++i) o[i] = static_cast<uint8_t>(row[i] - row[i - Bpp]);
}

void up(const uint8_t *__restrict row, const uint8_t *__restrict above, size_t bytes,
        uint8_t *__restrict o) {
    for (size_t i = 0; i < bytes; ++i) o[i] = static_cast<uint8_t>(row[i] - above[i]);
}

template <size_t Bpp>
void average(const uint8_t *__restrict row, const uint8_t *__restrict above, size_t bytes,
             uint8_t *__restrict o) {
    const size_t first = bytes < Bpp ? bytes : Bpp;
    // A missing row counts as zeros, leaving half the left neighbour as the predictor.
    if (!above) {
        for (size_t i = 0; i < first; ++i) o[i] = row[i];
        for (size_t i = Bpp; i < bytes; ++i)
            o[i] = static_cast<uint8_t>(row[i] - (row[i - Bpp] >> 1));
        return;
    }
    for (size_t i = 0; i < first; ++i) o[i] = static_cast<uint8_t>(row[i] - (above[i] >> 1));
    // The sum is taken as int, so it keeps its ninth bit: 200 and 100 predict 150.
    for (size_t i = Bpp; i < bytes; ++i)
        o[i] = static_cast<uint8_t>(row[i] - ((row[i - Bpp] + above[i]) >> 1));
}

// With no row above, the predictor is the left neighbour: the row is filtered as Sub.
template <size_t Bpp>
void paeth(const uint8_t *__restrict row, const uint8_t *__restrict above, size_t bytes,
           uint8_t *__restrict o) {
    const size_t first = bytes < Bpp ? bytes : Bpp;
    // The first pixel's predictor is the byte above it (a and c are zero).
    for (size_t i = 0; i < first; ++i) o[i] = static_cast<uint8_t>(row[i] - above[i]);
    for (size_t i = Bpp; i < bytes; ++i) {
        const int a = row[i - Bpp], b = above[i], c = above[i - Bpp];
        // Distances of a, b and c from a + b - c, with that estimate cancelled out. For a = 10, b
        // = 20, c = 12 they are 8, 2 and 6, so b is the predictor.
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        // Ties go to a, then b; a decoder breaks them the same way, so the order of the tests must
        // stay.
        const int predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        o[i] = static_cast<uint8_t>(row[i] - predictor);
    }
}

template <size_t Bpp>
void filterFixed(RowFilter filter, const uint8_t *row, const uint8_t *above, size_t bytes,
                 uint8_t *o) {
    switch (filter) {
        case RowFilter::None:
        case RowFilter::Adaptive:
            std::memcpy(o, row, bytes);
            return;
        case RowFilter::Sub:
            sub<Bpp>(row, bytes, o);
            return;
        // Against a missing row Up subtracts zeros, which is a plain copy.
        case RowFilter::Up:
            if (above)
                up(row, above, bytes, o);
            else
                std::memcpy(o, row, bytes);
            return;
        case RowFilter::Average:
            average<Bpp>(row, above, bytes, o);
            return;
        case RowFilter::Paeth:
            if (above)
                paeth<Bpp>(row, above, bytes, o);
            else
                sub<Bpp>(row, bytes, o);
            return;
    }
}

void filterOne(RowFilter filter, const uint8_t *row, const uint8_t *above, size_t bytes, size_t bpp,
               uint8_t *o) {
    // Makes the run-time pixel size a compile-time constant, so each loop has a fixed stride; 4
    // takes the default.
    switch (bpp) {
        case 1:
            return filterFixed<1>(filter, row, above, bytes, o);
        case 2:
            return filterFixed<2>(filter, row, above, bytes, o);
        case 3:
            return filterFixed<3>(filter, row, above, bytes, o);
        default:
            return filterFixed<4>(filter, row, above, bytes, o);
    }
}

// The bytes of a filtered row taken as signed, summed by their magnitude.
uint64_t signedSum(const uint8_t *bytes, size_t count) {
    uint64_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        const int v = bytes[i];
        // 255 stands for -1 and adds 1, while 128 adds 128, the most a byte can.
        sum += static_cast<uint64_t>(v < 128 ? v : 256 - v);
    }
    return sum;
}

}  // namespace

void filterRow(RowFilter filter, const uint8_t *row, const uint8_t *above, size_t bytes, size_t bpp,
               uint8_t *out, std::vector<uint8_t> &scratch) {
    if (filter != RowFilter::Adaptive) {
        // The enumerator's value is the type byte in the file, so the numbers in RowFilter must
        // not change.
        out[0] = static_cast<uint8_t>(filter);
        filterOne(filter, row, above, bytes, bpp, out + 1);
        return;
    }
    scratch.resize(bytes);
    // None is placed in the output first, so `out` holds the best candidate so far at every step.
    out[0] = static_cast<uint8_t>(RowFilter::None);
    std::memcpy(out + 1, row, bytes);
    uint64_t best = signedSum(row, bytes);
    // On the first row Up gives the same bytes as None, and Paeth the same as Sub, so neither can
    // win there.
    for (RowFilter f : {RowFilter::Sub, RowFilter::Up, RowFilter::Paeth}) {
        filterOne(f, row, above, bytes, bpp, scratch.data());
        const uint64_t sum = signedSum(scratch.data(), bytes);
        if (sum < best) {
            best = sum;
            out[0] = static_cast<uint8_t>(f);
            std::memcpy(out + 1, scratch.data(), bytes);
        }
    }
}

void packIndices(const uint8_t *indices, size_t width, int bits, uint8_t *out) {
    switch (bits) {
        case 8:
            std::memcpy(out, indices, width);
            return;
        case 4: {
            const size_t pairs = width / 2;
            // The cast drops the first index's high bits, while the second needs the mask: 3 and
            // 10 give 0x3A.
            for (size_t i = 0; i < pairs; ++i)
                out[i] = static_cast<uint8_t>(indices[2 * i] << 4 | (indices[2 * i + 1] & 15));
            // An odd width leaves one index, which takes the high half of a last byte.
            if (width & 1) out[pairs] = static_cast<uint8_t>(indices[width - 1] << 4);
            return;
        }
        default: {
            const size_t perByte = 8 / static_cast<size_t>(bits);
            const size_t whole = width / perByte;
            const unsigned mask = (1u << bits) - 1;
            for (size_t i = 0; i < whole; ++i) {
                unsigned v = 0;
                // At 2 bits, indices 1, 2, 3, 0 become 0x6C.
                for (size_t k = 0; k < perByte; ++k)
                    v = v << bits | (indices[i * perByte + k] & mask);
                out[i] = static_cast<uint8_t>(v);
            }
            const size_t left = width - whole * perByte;
            if (left) {
                unsigned v = 0;
                // Runs the full count, with zeros for absent indices, to push the real ones to the
                // high end: 3 and 1 left over at 2 bits give 0xD0.
                for (size_t k = 0; k < perByte; ++k)
                    v = v << bits | (k < left ? indices[whole * perByte + k] & mask : 0);
                out[whole] = static_cast<uint8_t>(v);
            }
            return;
        }
    }
}

}  // namespace zedcli

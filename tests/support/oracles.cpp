/*
 * Encodes and decodes PackBits in the plainest way and computes host line sizes, so that the
 * library's results can be compared with answers found without it. The functions share no state
 * and keep all their work in local variables.
 */
#include "support/oracles.h"

namespace zedtest {

// A literal's flag byte is pushed as 0 and filled in by close once the length is known. For the
// bytes A A A B B, the run of three gives FE A; the two B fall short of three and join a literal,
// 01 B B.
std::vector<uint8_t> referencePackBits(const uint8_t *src, size_t units, size_t unitBytes) {
    std::vector<uint8_t> out;
    size_t header = 0;   // where the open literal's flag byte is
    size_t literal = 0;  // units in it
    auto unit = [&](size_t i) { return src + i * unitBytes; };
    auto same = [&](size_t a, size_t b) {
        for (size_t k = 0; k < unitBytes; ++k) {
            if (unit(a)[k] != unit(b)[k]) return false;
        }
        return true;
    };
    auto put = [&](size_t i) { out.insert(out.end(), unit(i), unit(i) + unitBytes); };
    auto close = [&] {
        if (literal > 0) out[header] = static_cast<uint8_t>(literal - 1);
        literal = 0;
    };
    for (size_t i = 0; i < units;) {
        size_t r = 1;
        while (r < 128 && i + r < units && same(i, i + r)) ++r;
        if (r >= 3) {
            close();
            // The flag is 1 - r in two's complement: 3 units give 0xFE, 128 give 0x81.
            out.push_back(static_cast<uint8_t>(1 - static_cast<int>(r)));
            put(i);
            i += r;
            continue;
        }
        if (literal == 128) close();
        if (literal == 0) {
            header = out.size();
            out.push_back(0);
        }
        ++literal;
        put(i);
        ++i;
    }
    close();
    return out;
}

UnpackedRuns unpackRuns(const std::vector<uint8_t> &packed, size_t unitBytes) {
    UnpackedRuns r;
    auto fault = [&r](const char *what) {
        if (r.fault.empty()) r.fault = what;
    };
    for (size_t i = 0; i < packed.size();) {
        const auto flag = static_cast<int8_t>(packed[i++]);
        if (flag == -128) fault("flag 0x80");
        if (flag == -1) fault("a repeat of two");
        if (flag >= 0) {
            size_t n = (static_cast<size_t>(flag) + 1) * unitBytes;
            if (n > packed.size() - i) {
                fault("literal runs past the end");
                n = packed.size() - i;
            }
            r.bytes.insert(r.bytes.end(), packed.begin() + static_cast<long>(i),
                           packed.begin() + static_cast<long>(i + n));
            i += n;
        } else if (i + unitBytes <= packed.size()) {
            // A flag of -2 repeats the unit 3 times. 0x80 has been noted as a fault by now but is
            // still expanded.
            for (int k = 0; k < 1 - flag; ++k) {
                r.bytes.insert(r.bytes.end(), packed.begin() + static_cast<long>(i),
                               packed.begin() + static_cast<long>(i + unitBytes));
            }
            i += unitBytes;
        } else {
            fault("repeat runs past the end");
            break;
        }
    }
    return r;
}

// A 1-bit line of 70 pixels takes (70 + 7) / 8 = 9 bytes packed and 70 otherwise. A negative width
// counts as 0.
size_t hostLineBytes(int cmpSize, int cmpCount, int width, int lineMode) {
    const size_t w = width < 0 ? 0 : static_cast<size_t>(width);
    if (cmpSize == 1) return lineMode == 0 ? (w + 7) / 8 : w;
    if (cmpCount == 3) return 3 * w;
    if (cmpCount == 4 && cmpSize == 8) return 4 * w;
    return w;
}

}  // namespace zedtest

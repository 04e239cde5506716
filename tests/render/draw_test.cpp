// Drawing by opcode family on small pictures built here, each checked pixel for pixel against
// what QuickDraw's rules give: the pen hangs below and to the right of its location and
// frames inside the shape, arcs turn clockwise from 12 o'clock relative to their rectangle,
// regions hold the rows between their inversion points, transfer modes combine a one-bit
// source with the pixels beneath.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/pict_builder.h"
#include "zedpict_render.h"

namespace {

using zed::Rect;
using zedtest::Bytes;
using zedtest::PictBuilder;

constexpr uint8_t kBlack[3] = {0, 0, 0};
constexpr uint8_t kWhite[3] = {255, 255, 255};

struct Image {
    int status = -1;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    std::string message;
    bool warning = false;
    [[nodiscard]] const uint8_t *at(int x, int y) const {
        return &rgb[3 * (size_t(y) * width + x)];
    }
    [[nodiscard]] bool is(int x, int y, const uint8_t c[3]) const {
        return std::memcmp(at(x, y), c, 3) == 0;
    }
    [[nodiscard]] bool black(int x, int y) const { return is(x, y, kBlack); }
};

Image render(const Bytes &b, unsigned flags = 0, double dpi = 0) {
    Image im;
    ZedRender *r = zedRenderNew();
    zedRenderSetFlags(r, flags);
    zedRenderSetDpi(r, dpi);
    im.status = zedRenderOpenMemory(r, b.data(), b.size());
    im.message = zedRenderMessage(r);
    im.warning = zedRenderHasWarning(r) != 0;
    if (im.status == ZED_RENDER_OK) {
        ZedRenderInfo info;
        zedRenderGetInfo(r, &info);
        im.width = info.width;
        im.height = info.height;
        im.rgb.resize(size_t(3) * info.width * info.height);
        EXPECT_EQ(zedRenderReadLines(r, ZED_RENDER_RGB, im.rgb.data(), 0, info.height),
                  ZED_RENDER_OK);
    }
    zedRenderFree(r);
    return im;
}

// A version-2 picture of the given frame: the opcodes `body` writes, then OpEndPic.
Bytes picture(Rect frame, const std::function<void(PictBuilder &)> &body) {
    PictBuilder b;
    b.header(frame).version2().headerOp(frame).clip(frame);
    body(b);
    b.end();
    return b.bytes();
}

PictBuilder &pnSize(PictBuilder &b, int16_t w, int16_t h) {
    return b.op(0x07).u16(static_cast<uint16_t>(h)).u16(static_cast<uint16_t>(w));
}

// Pixels of `im` that are black, as a set of (x, y) tested against `expect` everywhere.
void expectBlackWhere(const Image &im, const std::function<bool(int, int)> &expect) {
    ASSERT_EQ(im.status, ZED_RENDER_OK) << im.message;
    int wrong = 0;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            const bool want = expect(x, y);
            if (want ? !im.black(x, y) : !im.is(x, y, kWhite)) {
                if (++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") should be "
                                  << (want ? "black" : "white");
            }
        }
    EXPECT_EQ(wrong, 0);
}

TEST(DrawRect, TwoByTwoPenFramesTheInnerTwoPixelBorder) {
    const Image im = render(picture({0, 0, 16, 20}, [](PictBuilder &b) {
        pnSize(b, 2, 2);
        b.op(0x30).rect({3, 2, 13, 12});  // FrameRect
    }));
    expectBlackWhere(im, [](int x, int y) {
        const bool inRect = x >= 2 && x < 12 && y >= 3 && y < 13;
        const bool inInner = x >= 4 && x < 10 && y >= 5 && y < 11;
        return inRect && !inInner;
    });
}

TEST(DrawRect, PenWiderThanHalfTheShapeCoversAllOfIt) {
    const Image im = render(picture({0, 0, 16, 16}, [](PictBuilder &b) {
        pnSize(b, 4, 1);
        b.op(0x30).rect({2, 2, 8, 9});  // 7 wide: a 4-wide pen from both sides covers it
    }));
    expectBlackWhere(im, [](int x, int y) { return x >= 2 && x < 9 && y >= 2 && y < 8; });
}

struct LineCase {
    const char *name;
    std::function<void(PictBuilder &)> ops;
    std::vector<std::pair<int, int>> pixels;  // the black ones, exactly
};

TEST(DrawLine, EveryFormCoversThePixelsThePenCornerVisits) {
    const std::vector<LineCase> cases = {
        {"Line horizontal, both ends",
         [](PictBuilder &b) { b.op(0x20).u16(2).u16(1).u16(2).u16(4); },
         {{1, 2}, {2, 2}, {3, 2}, {4, 2}}},
        {"Line vertical upwards",
         [](PictBuilder &b) { b.op(0x20).u16(5).u16(3).u16(3).u16(3); },
         {{3, 3}, {3, 4}, {3, 5}}},
        {"ShortLine diagonal",
         [](PictBuilder &b) { b.op(0x22).u16(1).u16(1).u8(2).u8(2); },
         {{1, 1}, {2, 2}, {3, 3}}},
        {"LineFrom continues from the last point",
         [](PictBuilder &b) { b.op(0x20).u16(1).u16(1).u16(1).u16(2).op(0x21).u16(3).u16(2); },
         {{1, 1}, {2, 1}, {2, 2}, {2, 3}}},
        {"ShortLineFrom backwards",
         [](PictBuilder &b) { b.op(0x22).u16(4).u16(5).u8(0).u8(0).op(0x23).u8(0xFE).u8(0); },
         {{3, 4}, {4, 4}, {5, 4}}},
        {"2x2 pen hangs below right",
         [](PictBuilder &b) {
             pnSize(b, 2, 2);
             b.op(0x20).u16(1).u16(1).u16(1).u16(3);
         },
         {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {1, 2}, {2, 2}, {3, 2}, {4, 2}}},
        {"zero pen draws nothing",
         [](PictBuilder &b) {
             pnSize(b, 0, 0);
             b.op(0x20).u16(1).u16(1).u16(5).u16(5);
             pnSize(b, 1, 1);
             b.op(0x20).u16(7).u16(7).u16(7).u16(7);
         },
         {{7, 7}}},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Image im = render(picture({0, 0, 9, 9}, c.ops));
        expectBlackWhere(im, [&](int x, int y) {
            for (auto [px, py] : c.pixels) {
                if (px == x && py == y) return true;
            }
            return false;
        });
    }
}

TEST(DrawArc, NinetyDegreesFromZeroCoversTheTopRightQuadrantOfTheOval) {
    const Rect r{0, 0, 20, 20};
    const Image oval =
        render(picture(r, [&](PictBuilder &b) { b.op(0x51).rect(r); }));  // PaintOval
    const Image arc =
        render(picture(r, [&](PictBuilder &b) { b.op(0x61).rect(r).u16(0).u16(90); }));
    ASSERT_EQ(arc.status, ZED_RENDER_OK) << arc.message;
    int inside = 0;
    expectBlackWhere(arc, [&](int x, int y) {
        const bool q = x >= 10 && y < 10 && oval.black(x, y);
        inside += q;
        return q;
    });
    EXPECT_GT(inside, 60);  // most of the 100 pixels of the quadrant lie inside the circle
    // Negative angles run counter-clockwise: -90 from 0 is the top-left quadrant.
    const Image back = render(picture(
        r, [&](PictBuilder &b) { b.op(0x61).rect(r).u16(0).u16(static_cast<uint16_t>(-90)); }));
    expectBlackWhere(back, [&](int x, int y) { return x < 10 && y < 10 && oval.black(x, y); });
}

TEST(DrawArc, FortyFiveDegreesPointsAtTheCornerOfAWideRectangle) {
    // 40 wide, 10 tall: the wedge from 45 to 135 lies right of the centre, between the rays
    // to the top-right and bottom-right corners, so it holds the middle of the right edge
    // and nothing left of the centre.
    const Rect r{0, 0, 10, 40};
    const Image im =
        render(picture(r, [&](PictBuilder &b) { b.op(0x61).rect(r).u16(45).u16(90); }));
    ASSERT_EQ(im.status, ZED_RENDER_OK);
    EXPECT_TRUE(im.black(38, 5));
    EXPECT_TRUE(im.black(30, 4));
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 20; ++x) EXPECT_FALSE(im.black(x, y)) << x << "," << y;
    }
}

TEST(DrawOval, SymmetricInsideItsRectangle) {
    const Image im = render(picture({0, 0, 12, 16}, [](PictBuilder &b) {
        b.op(0x51).rect({1, 2, 11, 14});
    }));
    ASSERT_EQ(im.status, ZED_RENDER_OK);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool in = im.black(x, y);
            if (x < 2 || x >= 14 || y < 1 || y >= 11) {
                EXPECT_FALSE(in) << x << "," << y;
            }
            EXPECT_EQ(in, im.black(15 - x, y)) << x << "," << y;  // mirror left-right about 8
            EXPECT_EQ(in, im.black(x, 11 - y)) << x << "," << y;  // and top-bottom about 6
        }
    EXPECT_TRUE(im.black(2, 6));   // the middle rows reach the sides
    EXPECT_FALSE(im.black(2, 1));  // the corners stay out
    EXPECT_TRUE(im.black(7, 1));
}

// A region of two scan lines: the first turns columns 2 to 9 on at row 3, the second turns
// them off again at row 6.
Bytes twoLineRegion(uint16_t opcode) {
    return picture({0, 0, 10, 12}, [&](PictBuilder &b) {
        b.op(opcode).u16(10 + 2 + 6 + 2 + 6 + 2).rect({3, 2, 6, 10});
        b.u16(3).u16(2).u16(10).u16(0x7FFF);
        b.u16(6).u16(2).u16(10).u16(0x7FFF);
        b.u16(0x7FFF);
    });
}

TEST(DrawRegion, TwoInversionLinesFillExactlyTheirRows) {
    expectBlackWhere(render(twoLineRegion(0x81)),
                     [](int x, int y) { return y >= 3 && y < 6 && x >= 2 && x < 10; });
}

TEST(DrawRegion, InversionPointsAccumulateDownTheRows) {
    // Row 1 turns on 1..7; row 3 flips 3..5 (a hole), row 5 flips them back; row 7 ends all.
    const Image im = render(picture({0, 0, 9, 9}, [&](PictBuilder &b) {
        b.op(0x81).u16(10 + 8 + 8 + 8 + 8 + 2).rect({1, 1, 7, 7});
        b.u16(1).u16(1).u16(7).u16(0x7FFF);
        b.u16(3).u16(3).u16(5).u16(0x7FFF);
        b.u16(5).u16(3).u16(5).u16(0x7FFF);
        b.u16(7).u16(1).u16(7).u16(0x7FFF);
        b.u16(0x7FFF);
    }));
    expectBlackWhere(im, [](int x, int y) {
        if (y < 1 || y >= 7 || x < 1 || x >= 7) return false;
        return !(y >= 3 && y < 5 && x >= 3 && x < 5);
    });
}

TEST(DrawRegion, FrameOfARegionIsItsInnerBorder) {
    const Image im = render(picture({0, 0, 12, 12}, [&](PictBuilder &b) {
        b.op(0x80).u16(10).rect({2, 2, 10, 10});  // a rectangular region
    }));
    expectBlackWhere(im, [](int x, int y) {
        const bool in = x >= 2 && x < 10 && y >= 2 && y < 10;
        return in && (x == 2 || x == 9 || y == 2 || y == 9);
    });
}

TEST(DrawPolygon, PaintFillsTheOutlineFrameDrawsItsEdges) {
    // A rectangle as a polygon: painted, it holds the rectangle's pixels.
    auto poly = [](PictBuilder &b, uint16_t op) {
        b.op(op).u16(10 + 5 * 4).rect({2, 2, 8, 10});
        for (auto [v, h] :
             std::vector<std::pair<int, int>>{{2, 2}, {2, 10}, {8, 10}, {8, 2}, {2, 2}})
            b.u16(v).u16(h);
    };
    expectBlackWhere(render(picture({0, 0, 12, 12}, [&](PictBuilder &b) { poly(b, 0x71); })),
                     [](int x, int y) { return x >= 2 && x < 10 && y >= 2 && y < 8; });
    // Framed with a 1x1 pen, the lines run below and right of the points: rows 2 and 8,
    // columns 2 and 10.
    expectBlackWhere(render(picture({0, 0, 12, 12}, [&](PictBuilder &b) { poly(b, 0x70); })),
                     [](int x, int y) {
                         const bool box = x >= 2 && x <= 10 && y >= 2 && y <= 8;
                         return box && (x == 2 || x == 10 || y == 2 || y == 8);
                     });
}

TEST(DrawSame, SameShapeOpcodesReuseTheLastShape) {
    // PaintRect, then InvertSameRect: white again; then FillOval and EraseSameOval.
    const Image im = render(picture({0, 0, 10, 10}, [&](PictBuilder &b) {
        b.op(0x31).rect({1, 1, 5, 5}).op(0x3B);
        b.op(0x54).rect({5, 5, 9, 9}).op(0x5A);
        b.op(0x31).rect({0, 8, 2, 10});  // something left black
    }));
    expectBlackWhere(im, [](int x, int y) { return x >= 8 && y < 2; });
}

TEST(DrawPattern, FillPatternTilesFromTheOrigin) {
    // A checkerboard fill pattern: pixel (x, y) is black where x + y is even.
    const Image im = render(picture({0, 0, 12, 12}, [&](PictBuilder &b) {
        b.op(0x0A);
        for (int i = 0; i < 4; ++i) b.u8(0xAA).u8(0x55);
        b.op(0x34).rect({1, 3, 11, 11});  // FillRect
    }));
    expectBlackWhere(
        im, [](int x, int y) { return x >= 3 && x < 11 && y >= 1 && y < 11 && (x + y) % 2 == 0; });
}

TEST(DrawState, OriginShiftsLaterCoordinatesAndClipLimitsDrawing) {
    const Image im = render(picture({0, 0, 12, 12}, [&](PictBuilder &b) {
        b.op(0x0C).u16(static_cast<uint16_t>(-4)).u16(static_cast<uint16_t>(-2));  // dh -4, dv -2
        b.op(0x31).rect({0, 0, 2, 2});  // lands at (4, 2)
        b.op(0x0C).u16(4).u16(2);       // back
        b.clip({6, 6, 12, 9});
        b.op(0x31).rect({0, 0, 12, 12});
    }));
    expectBlackWhere(im, [](int x, int y) {
        return (x >= 4 && x < 6 && y >= 2 && y < 4) || (x >= 6 && x < 9 && y >= 6);
    });
}

TEST(DrawColour, RgbForegroundAndOldColourConstants) {
    const Image im = render(picture({0, 0, 4, 4}, [&](PictBuilder &b) {
        b.op(0x1A).u16(0xFFFF).u16(0).u16(0x8000);
        b.op(0x31).rect({0, 0, 2, 2});
        b.op(0x0E).u32(409);  // blueColor
        b.op(0x31).rect({2, 2, 4, 4});
        b.op(0x1B).u16(0).u16(0xFFFF).u16(0);  // green background, erased with
        b.op(0x32).rect({0, 2, 2, 4});
    }));
    ASSERT_EQ(im.status, ZED_RENDER_OK);
    const uint8_t pink[3] = {255, 0, 128}, blue[3] = {0, 0, 255}, green[3] = {0, 255, 0};
    EXPECT_TRUE(im.is(1, 1, pink));
    EXPECT_TRUE(im.is(3, 3, blue));
    EXPECT_TRUE(im.is(3, 0, green));
    EXPECT_TRUE(im.is(0, 3, kWhite));
}

// A 1-bit BitsRect of 8 x 2 pixels, bits 1100 1100, copied in `mode` over a destination
// whose left half is black.
Bytes modePicture(uint16_t mode) {
    return picture({0, 0, 2, 8}, [&](PictBuilder &b) {
        b.op(0x31).rect({0, 0, 2, 4});
        b.op(0x90).u16(2).rect({0, 0, 2, 8}).rect({0, 0, 2, 8}).rect({0, 0, 2, 8}).u16(mode);
        b.u8(0xCC).u8(0).u8(0xCC).u8(0);
    });
}

TEST(DrawModes, BooleanModesAndTransparentOverAKnownBackground) {
    struct Case {
        uint16_t mode;
        const char *name;
        bool (*result)(bool src, bool dst);  // true: black
    };
    const Case cases[] = {
        {0, "srcCopy", [](bool s, bool) { return s; }},
        {1, "srcOr", [](bool s, bool d) { return s || d; }},
        {2, "srcXor", [](bool s, bool d) { return s != d; }},
        {3, "srcBic", [](bool s, bool d) { return !s && d; }},
        {4, "notSrcCopy", [](bool s, bool) { return !s; }},
        {5, "notSrcOr", [](bool s, bool d) { return !s || d; }},
        {6, "notSrcXor", [](bool s, bool d) { return s == d; }},
        {7, "notSrcBic", [](bool s, bool d) { return s && d; }},
        {36, "transparent", [](bool s, bool d) { return s || d; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Image im = render(modePicture(c.mode));
        expectBlackWhere(im, [&](int x, int) {
            const bool src = (0xCC >> (7 - x)) & 1;
            return c.result(src, x < 4);
        });
    }
}

TEST(DrawPixels, BandPlacedAtItsDestinationAndScaled) {
    // A 2 x 2 indexed image (black, white / white, black) drawn into a 4 x 4 destination at
    // (4, 2) of a 10 x 8 frame: each source pixel becomes 2 x 2.
    const Image im = render(picture({0, 0, 8, 10}, [&](PictBuilder &b) {
        const zed::PixMap pm = zedtest::makePixMap(8, 2, 2, 0);
        b.pixMapOp(0x98, pm, {{0, 0, 0}, {0xFFFF, 0xFFFF, 0xFFFF}}, {0, 0, 2, 2}, {2, 4, 6, 8});
        b.rawRows({{0, 1}, {1, 0}});
    }));
    expectBlackWhere(im, [](int x, int y) {
        if (x < 4 || x >= 8 || y < 2 || y >= 6) return false;
        return ((x - 4) / 2 + (y - 2) / 2) % 2 == 0;
    });
}

TEST(DrawDamage, DrawsWhatCameBeforeWithAWarningAndStrictRefuses) {
    Bytes b = picture({0, 0, 6, 6}, [&](PictBuilder &p) {
        p.op(0x31).rect({0, 0, 3, 3});
        p.op(0x31).rect({3, 3, 6, 6});
    });
    b.resize(b.size() - 2 - 6);  // the second rectangle cut short, no OpEndPic
    const Image im = render(b);
    ASSERT_EQ(im.status, ZED_RENDER_OK) << im.message;
    EXPECT_TRUE(im.warning);
    EXPECT_NE(im.message.find("byte"), std::string::npos) << im.message;
    expectBlackWhere(im, [](int x, int y) { return x < 3 && y < 3; });
    EXPECT_EQ(render(b, ZED_RENDER_STRICT).status, ZED_RENDER_ERR_DAMAGED);
}

TEST(DrawScale, DpiDoublesTheOutputAndThePen) {
    const Image im = render(picture({0, 0, 8, 8},
                                    [](PictBuilder &b) {
                                        b.op(0x30).rect({2, 2, 6, 6});
                                    }),
                            0, 144);
    ASSERT_EQ(im.width, 16);
    expectBlackWhere(im, [](int x, int y) {
        const bool in = x >= 4 && x < 12 && y >= 4 && y < 12;
        const bool inner = x >= 6 && x < 10 && y >= 6 && y < 10;
        return in && !inner;
    });
}

TEST(DrawBands, ShapesCrossBandBoundariesWithoutSeams) {
    // 32000 wide: a band holds 524 rows, so a rectangle from row 500 to 1100 spans three
    // bands; every one of its rows is drawn, and nothing else.
    const Image im = render(picture({0, 0, 1200, 32000}, [](PictBuilder &b) {
        b.op(0x31).rect({500, 31990, 1100, 32000});
    }));
    ASSERT_EQ(im.status, ZED_RENDER_OK);
    for (int y = 0; y < 1200; ++y) {
        const bool in = y >= 500 && y < 1100;
        ASSERT_EQ(im.black(31995, y), in) << y;
        ASSERT_FALSE(im.black(31980, y)) << y;
    }
}

}  // namespace

namespace {

TEST(DrawSmooth, AntialiasingShadesEdgesAndKeepsPixelAlignedShapesExact) {
    // Rectangles and a framed rectangle lie on pixel edges: the same with and without.
    const Bytes rects = picture({0, 0, 16, 16}, [](PictBuilder &b) {
        b.op(0x31).rect({1, 1, 5, 9});
        pnSize(b, 2, 2);
        b.op(0x30).rect({6, 3, 15, 14});
    });
    const Image hard = render(rects), smooth = render(rects, ZED_RENDER_ANTIALIAS);
    ASSERT_EQ(smooth.status, ZED_RENDER_OK);
    EXPECT_EQ(hard.rgb, smooth.rgb);
    // An oval: hard edges are black or white only; smooth ones shade the rim, keep the
    // centre black and the corners white.
    const Bytes oval = picture({0, 0, 20, 20}, [](PictBuilder &b) {
        b.op(0x51).rect({0, 0, 20, 20});
    });
    const Image h = render(oval), s = render(oval, ZED_RENDER_ANTIALIAS);
    int hardGreys = 0, smoothGreys = 0;
    for (size_t i = 0; i < h.rgb.size(); ++i) {
        hardGreys += h.rgb[i] != 0 && h.rgb[i] != 255;
        smoothGreys += s.rgb[i] != 0 && s.rgb[i] != 255;
    }
    EXPECT_EQ(hardGreys, 0);
    EXPECT_GT(smoothGreys, 3 * 20);  // the rim, in all three channels
    EXPECT_TRUE(s.black(10, 10));
    EXPECT_TRUE(s.is(0, 0, kWhite));
}

}  // namespace

namespace {

TEST(DrawText, TextDrawsAtItsBaselineAndMovesThePen) {
    // "II" in Courier 12 at (10, 20), then LineFrom back to the start: the line runs from
    // where the text left the pen, a whole number of units right of 10.
    const Image im = render(picture({0, 0, 30, 60}, [](PictBuilder &b) {
        b.op(0x03).u16(22).op(0x0D).u16(12);
        b.op(0x28).u16(20).u16(10).u8(2).u8('I').u8('I').padEven();
        b.op(0x21).u16(26).u16(10);  // LineFrom to (10, 26)
    }));
    ASSERT_EQ(im.status, ZED_RENDER_OK) << im.message;
    int inkAbove = 0, inkBelow = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x)
            if (!im.is(x, y, kWhite)) (y < 21 ? inkAbove : inkBelow)++;
    EXPECT_GT(inkAbove, 6);  // the glyphs stand on the baseline
    // The line ends at (10, 26) and starts at the pen: Courier's advance for two
    // characters, 7 units each at 12 points, puts it at (24, 20).
    EXPECT_TRUE(im.black(10, 26));
    EXPECT_TRUE(im.black(24, 20));
    EXPECT_FALSE(im.black(26, 20));
}

}  // namespace

namespace {

TEST(DrawVersion1, OneByteOpcodesWithoutPaddingAndABitMapBand) {
    // Version 1: TxFace's single byte is followed directly by the next opcode; a BitsRect of
    // 8 x 2 pixels lands at (4, 3), beside a painted rectangle.
    PictBuilder b(1);
    b.header({0, 0, 8, 16}).version1();
    b.op(0x04).u8(1);               // TxFace bold, no pad byte
    b.op(0x31).rect({0, 0, 2, 3});  // PaintRect
    b.op(0x90).u16(1).rect({0, 0, 2, 8}).rect({0, 0, 2, 8}).rect({3, 4, 5, 12}).u16(0);
    b.u8(0xF0).u8(0x0F);
    b.op(0xFF);
    expectBlackWhere(render(b.bytes()), [](int x, int y) {
        if (x < 3 && y < 2) return true;
        if (y == 3 && x >= 4 && x < 8) return true;
        if (y == 4 && x >= 8 && x < 12) return true;
        return false;
    });
}

}  // namespace

namespace {

TEST(DrawPattern, PixelPatternsTileTheirOwnColoursAndDitherPatternsTheirColour) {
    // An 8 x 8 indexed pixel pattern: red where x < 4, blue elsewhere; FillRect over 16 x 8
    // shows it twice side by side. Then a dither pattern as the pen: PaintRect in its colour.
    const Image im = render(picture({0, 0, 12, 16}, [](PictBuilder &b) {
        const zed::PixMap pm = zedtest::makePixMap(8, 8, 8, 0);
        std::vector<Bytes> rows(8, Bytes{0, 0, 0, 0, 1, 1, 1, 1});
        b.pixPat(0x14, pm, {{0xFFFF, 0, 0}, {0, 0, 0xFFFF}}, rows);
        b.op(0x34).rect({0, 0, 8, 16});
        b.ditherPat(0x13, {0, 0x8000, 0});
        b.op(0x31).rect({8, 0, 12, 16});
    }));
    ASSERT_EQ(im.status, ZED_RENDER_OK) << im.message;
    const uint8_t red[3] = {255, 0, 0}, blue[3] = {0, 0, 255}, green[3] = {0, 128, 0};
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint8_t *want = y >= 8 ? green : (x % 8 < 4 ? red : blue);
            ASSERT_TRUE(im.is(x, y, want)) << x << "," << y;
        }
}

}  // namespace

namespace {

TEST(DrawModes, ArithmeticModesOfAColourSourceOverAKnownColour) {
    // Background (100, 150, 200); a one-pixel 8-bit pixel map of colour (50, 200, 30) copied
    // over it in each mode. Each channel follows the mode's arithmetic on 0..255.
    struct Case {
        uint16_t mode;
        const char *name;
        int (*f)(int dst, int src);
    };
    const Case cases[] = {
        {33, "addPin: the sum, at most white", [](int d, int s) { return std::min(d + s, 255); }},
        {34, "addOver: the sum, wrapping", [](int d, int s) { return (d + s) & 255; }},
        {35, "subPin: the difference, at least black",
         [](int d, int s) { return std::max(d - s, 0); }},
        {37, "addMax: the larger", [](int d, int s) { return std::max(d, s); }},
        {38, "subOver: the difference, wrapping", [](int d, int s) { return (d - s) & 255; }},
        {39, "adMin: the smaller", [](int d, int s) { return std::min(d, s); }},
    };
    const int bg[3] = {100, 150, 200}, src[3] = {50, 200, 30};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Image im = render(picture({0, 0, 1, 1}, [&](PictBuilder &b) {
            b.op(0x1A).u16(100 * 257).u16(150 * 257).u16(200 * 257).op(0x31).rect({0, 0, 1, 1});
            b.op(0x1A).u16(0).u16(0).u16(0);
            b.pixMapOp(0x98, zedtest::makePixMap(8, 1, 1, 0), {{50 * 257, 200 * 257, 30 * 257}},
                       {0, 0, 1, 1}, {0, 0, 1, 1}, c.mode);
            b.rawRows({{0}});
        }));
        ASSERT_EQ(im.status, ZED_RENDER_OK) << im.message;
        for (int k = 0; k < 3; ++k) EXPECT_EQ(im.at(0, 0)[k], c.f(bg[k], src[k])) << k;
    }
}

TEST(DrawReserved, TwoByteReservedOpcodesBetweenShapesDrawNothing) {
    // 0xnnXX carries 2 * nn bytes; its data is made of opcodes that would paint the whole
    // picture black and end it if read as such.
    auto reserved = [](PictBuilder &b, uint16_t opcode) {
        b.op(opcode);
        const size_t n = 2 * size_t(opcode >> 8);
        for (size_t i = 0; i < n; i += 2) b.u16(i % 6 == 4 ? 0x00FF : 0x0038);  // paintSameRect
    };
    auto shapes = [&](bool withReserved) {
        return picture({0, 0, 24, 24}, [&](PictBuilder &b) {
            b.op(0x30).rect({0, 0, 24, 24});  // frameRect: the last rectangle is the whole frame
            if (withReserved) reserved(b, 0x0305);
            b.op(0x31).rect({4, 4, 8, 8});
            if (withReserved) reserved(b, 0x1000);
            b.op(0x51).rect({10, 10, 20, 20});
            if (withReserved) reserved(b, 0x7EFF);
            pnSize(b, 2, 2);
            b.op(0x30).rect({2, 14, 9, 22});
        });
    };
    const Image plain = render(shapes(false));
    const Image with = render(shapes(true));
    ASSERT_EQ(plain.status, ZED_RENDER_OK) << plain.message;
    ASSERT_EQ(with.status, ZED_RENDER_OK) << with.message;
    EXPECT_FALSE(with.warning) << with.message;
    EXPECT_TRUE(plain.black(5, 5));
    EXPECT_TRUE(plain.black(15, 15));
    EXPECT_TRUE(plain.black(14, 2));
    EXPECT_TRUE(plain.is(12, 5, kWhite));
    EXPECT_EQ(with.rgb, plain.rgb);
}

TEST(DrawReserved, EveryReservedOpcodeIsPassedOverAsTheScannerPassesOverIt) {
    // How each reserved opcode's data is laid out; the data itself is OpEndPic words, so an
    // opcode passed over short ends the picture before the paintRect behind it.
    enum Kind { kNone, kFixed, kLengthWord, kLong32 };
    struct Range {
        uint16_t first, last;
        Kind kind;
        uint16_t bytes;
    };
    std::vector<Range> ranges = {
        {0x17, 0x19, kNone, 0},       {0x24, 0x27, kLengthWord, 0}, {0x2D, 0x2F, kLengthWord, 0},
        {0x92, 0x97, kLengthWord, 0}, {0x9C, 0x9F, kLengthWord, 0}, {0xA2, 0xAF, kLengthWord, 0},
        {0xB0, 0xCF, kNone, 0},       {0xD0, 0xFE, kLong32, 0},     {0x8000, 0x80FF, kNone, 0},
        {0x8100, 0x81FF, kLong32, 0}, {0x8202, 0xFFFF, kLong32, 0},
    };
    for (uint16_t nn = 0x01; nn <= 0x7F; ++nn) {
        if (nn == 0x0C) continue;  // HeaderOp
        const auto first = static_cast<uint16_t>(nn << 8);
        ranges.push_back(
            {first, static_cast<uint16_t>(first | 0xFF), kFixed, static_cast<uint16_t>(2 * nn)});
    }
    auto endWords = [](PictBuilder &b, size_t n) {
        for (size_t i = 0; i < n; i += 2) b.u16(0x00FF);
    };
    for (const Range &r : ranges) {
        for (uint32_t op :
             {uint32_t{r.first}, (uint32_t{r.first} + r.last) / 2, uint32_t{r.last}}) {
            SCOPED_TRACE("opcode " + std::to_string(op));
            const Image im = render(picture({0, 0, 4, 4}, [&](PictBuilder &b) {
                b.op(static_cast<uint16_t>(op));
                switch (r.kind) {
                    case kNone:
                        break;
                    case kFixed:
                        endWords(b, r.bytes);
                        break;
                    case kLengthWord:
                        b.u16(6);
                        endWords(b, 6);
                        break;
                    case kLong32:
                        b.u32(6);
                        endWords(b, 6);
                        break;
                }
                b.op(0x31).rect({0, 0, 4, 4});
            }));
            ASSERT_EQ(im.status, ZED_RENDER_OK) << im.message;
            EXPECT_FALSE(im.warning) << im.message;
            EXPECT_TRUE(im.black(2, 2));
        }
    }
}

TEST(DrawText, FontNameLongerThan255BytesIsPassedOverByItsLengthWord) {
    const Image im = render(picture({0, 0, 4, 4}, [&](PictBuilder &b) {
        b.op(0x2C).u16(258).u16(300).u8(255);
        for (int i = 0; i < 255; ++i) b.u8(0xFF);
        b.padEven();
        b.op(0x31).rect({0, 0, 4, 4});
    }));
    ASSERT_EQ(im.status, ZED_RENDER_OK) << im.message;
    EXPECT_FALSE(im.warning) << im.message;
    EXPECT_TRUE(im.black(2, 2));
}

// A small model of the canvas for the hilite pictures: colours per pixel, and the rectangles
// the picture draws applied to it.
struct Model {
    int w, h;
    std::vector<std::array<uint8_t, 3>> px;
    Model(int width, int height) : w(width), h(height), px(size_t(width) * height) {
        for (auto &p : px) p = {255, 255, 255};
    }
    template <typename F>
    void apply(Rect r, F f) {
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) px[size_t(y) * w + x] = f(px[size_t(y) * w + x]);
    }
};

void expectModel(const Image &im, const Model &m) {
    ASSERT_EQ(im.status, ZED_RENDER_OK) << im.message;
    ASSERT_EQ(im.width, m.w);
    ASSERT_EQ(im.height, m.h);
    int wrong = 0;
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) {
            const auto &want = m.px[size_t(y) * m.w + x];
            if (std::memcmp(im.at(x, y), want.data(), 3) != 0 && ++wrong <= 5) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(im.at(x, y)[0])
                              << "," << int(im.at(x, y)[1]) << "," << int(im.at(x, y)[2])
                              << ", not " << int(want[0]) << "," << int(want[1]) << ","
                              << int(want[2]);
            }
        }
    EXPECT_EQ(wrong, 0);
}

TEST(DrawHilite, InversionAfterHiliteModeSwapsBackgroundAndHighlightColours) {
    using C = std::array<uint8_t, 3>;
    const C white{255, 255, 255}, black{0, 0, 0}, red{255, 0, 0}, green{0, 255, 0},
        yellow{255, 255, 0};
    auto fg = [](PictBuilder &b, C c) {
        b.op(0x1A).u16(c[0] * 257).u16(c[1] * 257).u16(c[2] * 257);
    };
    const Rect redBand{2, 0, 4, 16}, blackBand{4, 0, 6, 16}, greenBand{6, 0, 8, 16};
    const Rect hilited{0, 2, 10, 6}, inverted{0, 8, 10, 10}, defaulted{0, 12, 10, 14};
    const Image im = render(picture({0, 0, 12, 16}, [&](PictBuilder &b) {
        fg(b, red);
        b.op(0x31).rect(redBand);
        fg(b, black);
        b.op(0x31).rect(blackBand);
        fg(b, green);
        b.op(0x31).rect(greenBand);
        fg(b, black);
        b.op(0x1D).u16(0).u16(0xFFFF).u16(0);  // HiliteColor green
        b.op(0x1C);                            // HiliteMode
        b.op(0x33).rect(hilited);              // invertRect
        b.op(0x33).rect(inverted);             // HiliteMode has been used up: an inversion
        b.op(0x1E);                            // DefHilite
        b.op(0x1C);
        b.op(0x0D).u16(12);  // state between does not use it up
        b.op(0x33).rect(defaulted);
        b.op(0x1C);
        b.op(0x31).rect({10, 0, 12, 2});  // a paint uses it up without highlighting
        b.op(0x33).rect({10, 0, 12, 4});
    }));
    Model m(16, 12);
    m.apply(redBand, [&](C) { return red; });
    m.apply(blackBand, [&](C) { return black; });
    m.apply(greenBand, [&](C) { return green; });
    auto swap = [](C a, C b) { return [a, b](C c) { return c == a ? b : c == b ? a : c; }; };
    auto invert = [](C c) {
        return C{uint8_t(255 - c[0]), uint8_t(255 - c[1]), uint8_t(255 - c[2])};
    };
    m.apply(hilited, swap(white, green));
    m.apply(inverted, invert);
    m.apply(defaulted, swap(white, yellow));
    m.apply({10, 0, 12, 2}, [&](C) { return black; });
    m.apply({10, 0, 12, 4}, invert);
    expectModel(im, m);
}

TEST(DrawHilite, XorPenAndSrcXorBitsAfterHiliteModeHighlightOnlyTheirInk) {
    using C = std::array<uint8_t, 3>;
    const C white{255, 255, 255}, black{0, 0, 0}, blue{0, 0, 255};
    const Image im = render(picture({0, 0, 4, 16}, [&](PictBuilder &b) {
        b.op(0x31).rect({0, 0, 4, 2});         // black under both
        b.op(0x1D).u16(0).u16(0).u16(0xFFFF);  // HiliteColor blue
        b.op(0x08).u16(10);                    // PnMode patXor
        b.op(0x1C);
        b.op(0x31).rect({0, 0, 2, 6});  // paintRect in patXor: highlighted
        b.op(0x1C);
        // BitsRect 8 x 2 in srcXor, bits 1100 1100: the 1 bits highlight
        b.op(0x90).u16(2).rect({0, 0, 2, 8}).rect({0, 0, 2, 8}).rect({2, 8, 4, 16}).u16(2);
        b.u8(0xCC).u8(0).u8(0xCC).u8(0);
    }));
    Model m(16, 4);
    m.apply({0, 0, 4, 2}, [&](C) { return black; });
    auto swap = [&](C c) { return c == white ? blue : c == blue ? white : c; };
    m.apply({0, 0, 2, 6}, swap);
    m.apply({2, 8, 4, 10}, swap);
    m.apply({2, 12, 4, 14}, swap);
    expectModel(im, m);
}

}  // namespace

namespace {

// Text across a band of the background colour over a band of red, both stopping short of the
// right edge (white there): each run a string in txMode at a location (LongText) or dh
// further on (DHText), after HiliteMode when it asks. A run's ink is where it draws black in
// srcOr on white, the other runs in srcBic (drawing nothing there).
struct TextRun {
    const char *text;
    int16_t dh;  // < 0: LongText at (30, 2); else DHText dh on
    bool afterHiliteMode;
};

constexpr Rect kTextFrame{0, 0, 40, 200};
constexpr Rect kBkBand{0, 0, 18, 170}, kRedBand{18, 0, 40, 170};

void textRun(PictBuilder &b, const TextRun &run) {
    const size_t n = std::strlen(run.text);
    if (run.dh < 0) {
        b.op(0x28).u16(30).u16(2).u8(uint8_t(n));
    } else {
        b.op(0x29).u8(uint8_t(run.dh)).u8(uint8_t(n));
    }
    for (size_t i = 0; i < n; ++i) b.u8(uint8_t(run.text[i]));
    b.padEven();
}

// The coloured bands, then the runs in txMode: background light blue, highlight dark green.
Bytes textOverBands(int16_t txMode, const std::vector<TextRun> &runs) {
    return picture(kTextFrame, [&](PictBuilder &b) {
        b.op(0x1B).u16(0x8080).u16(0xC0C0).u16(0xFFFF);  // RGBBkCol
        b.op(0x1D).u16(0).u16(0x8080).u16(0);            // HiliteColor
        b.op(0x32).rect(kBkBand);                        // eraseRect: the background colour
        b.op(0x1A).u16(0xFFFF).u16(0).u16(0);            // RGBFgCol red
        b.op(0x31).rect(kRedBand);
        b.op(0x1A).u16(0).u16(0).u16(0);
        b.op(0x0D).u16(24).op(0x05).u16(uint16_t(txMode));  // TxSize, TxMode
        for (const TextRun &run : runs) {
            if (run.afterHiliteMode) b.op(0x1C);
            textRun(b, run);
        }
    });
}

Image runInk(const std::vector<TextRun> &runs, size_t which, unsigned flags) {
    return render(picture(kTextFrame,
                          [&](PictBuilder &b) {
                              b.op(0x0D).u16(24);
                              for (size_t i = 0; i < runs.size(); ++i) {
                                  b.op(0x05).u16(i == which ? 1 : 3);  // srcOr, srcBic
                                  textRun(b, runs[i]);
                              }
                          }),
                  flags);
}

using C3 = std::array<uint8_t, 3>;
C3 colourAt(const Image &im, int x, int y) {
    return {im.at(x, y)[0], im.at(x, y)[1], im.at(x, y)[2]};
}

TEST(DrawHilite, TextAfterHiliteModeSwapsTheColoursUnderItsInk) {
    const C3 bk{0x80, 0xC0, 0xFF}, hilite{0, 0x80, 0}, red{255, 0, 0}, white{255, 255, 255};
    const std::vector<TextRun> longRun = {{"WHWHWHWHW", -1, true}};
    struct Case {
        const char *name;
        int16_t txMode;
        std::vector<TextRun> runs;
        std::vector<bool> swaps;  // per run: highlighted, or else inverted
    } cases[] = {
        {"LongText in srcXor after HiliteMode", 2, longRun, {true}},
        {"LongText in patXor after HiliteMode", 10, longRun, {true}},
        {"LongText in hilite", 50, {{"WHWHWHWHW", -1, false}}, {true}},
        {"LongText in srcXor", 2, {{"WHWHWHWHW", -1, false}}, {false}},
        {"DHText in srcXor after HiliteMode, behind a plain srcXor run",
         2,
         {{"WHWH", -1, false}, {"HWHW", 96, true}},
         {false, true}},
        {"HiliteMode lasts for one run",
         2,
         {{"WHWH", -1, true}, {"HWHW", 96, false}},
         {true, false}},
    };
    const Image base = render(textOverBands(2, {}));
    ASSERT_EQ(base.status, ZED_RENDER_OK) << base.message;
    ASSERT_EQ(colourAt(base, 5, 5), bk);
    ASSERT_EQ(colourAt(base, 5, 30), red);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Image im = render(textOverBands(c.txMode, c.runs));
        Model m(kTextFrame.right, kTextFrame.bottom);
        for (int y = 0; y < m.h; ++y)
            for (int x = 0; x < m.w; ++x) m.px[size_t(y) * m.w + x] = colourAt(base, x, y);
        for (size_t r = 0; r < c.runs.size(); ++r) {
            const Image ink = runInk(c.runs, r, 0);
            ASSERT_EQ(ink.status, ZED_RENDER_OK) << ink.message;
            int onBk = 0, onRed = 0, onWhite = 0;
            for (int y = 0; y < m.h; ++y)
                for (int x = 0; x < m.w; ++x) {
                    if (ink.is(x, y, kWhite)) continue;
                    ASSERT_TRUE(ink.black(x, y)) << "hard-edged ink is black";
                    C3 &p = m.px[size_t(y) * m.w + x];
                    onBk += p == bk;
                    onRed += p == red;
                    onWhite += p == white;
                    if (c.swaps[r]) {
                        p = p == bk ? hilite : p == hilite ? bk : p;
                    } else {
                        p = {uint8_t(255 - p[0]), uint8_t(255 - p[1]), uint8_t(255 - p[2])};
                    }
                }
            // The run's glyphs reach into every band.
            EXPECT_GT(onBk, 30) << "run " << r;
            EXPECT_GT(onRed, 30) << "run " << r;
            if (r + 1 == c.runs.size()) {
                EXPECT_GT(onWhite, 10) << "run " << r;
            }
        }
        expectModel(im, m);
    }
}

TEST(DrawHilite, SmoothTextAfterHiliteModeBlendsTheSwapByCoverage) {
    const C3 bk{0x80, 0xC0, 0xFF}, hilite{0, 0x80, 0}, red{255, 0, 0}, white{255, 255, 255};
    const std::vector<TextRun> runs = {{"WHWHWHWHW", -1, true}};
    const Image base = render(textOverBands(2, {}), ZED_RENDER_ANTIALIAS);
    const Image im = render(textOverBands(2, runs), ZED_RENDER_ANTIALIAS);
    const Image ink = runInk(runs, 0, ZED_RENDER_ANTIALIAS);
    ASSERT_EQ(base.status, ZED_RENDER_OK) << base.message;
    ASSERT_EQ(im.status, ZED_RENDER_OK) << im.message;
    ASSERT_EQ(ink.status, ZED_RENDER_OK) << ink.message;
    int worst = 0, partial = 0, whole = 0, wrong = 0;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            const C3 was = colourAt(base, x, y), now = colourAt(im, x, y);
            // Black on white: the ink's share of the pixel.
            const int share = 255 - ink.at(x, y)[0];
            if (was == bk) {
                partial += share > 0 && share < 255;
                whole += share == 255;
                for (int ch = 0; ch < 3; ++ch) {
                    const int want = was[ch] + ((hilite[ch] - was[ch]) * share + 127) / 255;
                    worst = std::max(worst, std::abs(now[ch] - want));
                }
            } else if (was == red || was == white) {
                wrong += now != was;  // neither colour of the swap: stays
            }
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_LE(worst, 3);
    EXPECT_GT(partial, 30) << "no smooth glyph edges over the background colour";
    EXPECT_GT(whole, 30);
}

}  // namespace

namespace {

// The ink of a picture drawn on white: the sum over its pixels of how far each is from white.
int64_t inkOf(const Image &im) {
    int64_t ink = 0;
    for (uint8_t v : im.rgb) ink += 255 - v;
    return ink;
}

Bytes textInFace(uint8_t face) {
    return picture({0, 0, 60, 200}, [&](PictBuilder &b) {
        b.op(0x03).u16(22).op(0x0D).u16(24).op(0x04).u8(face).u8(0);  // Helvetica 24, TxFace
        const char *text = "Hamburg";
        b.op(0x28).u16(40).u16(10).u8(uint8_t(std::strlen(text)));
        for (const char *p = text; *p; ++p) b.u8(uint8_t(*p));
        b.padEven();
    });
}

// Smooth edges spread a face's ink over more pixels but keep about as much of it: underlines,
// outlines and shadows, drawn through a mask of their own, are as strong as with hard edges.
TEST(DrawSmooth, UnderlinesOutlinesAndShadowsKeepTheirInk) {
    constexpr uint8_t kUnderline = 4, kOutline = 8, kShadow = 16;
    const Image hardPlain = render(textInFace(0), 0, 144);
    const Image smoothPlain = render(textInFace(0), ZED_RENDER_ANTIALIAS, 144);
    ASSERT_EQ(smoothPlain.status, ZED_RENDER_OK) << smoothPlain.message;
    const struct {
        const char *name;
        uint8_t face;
        bool overPlain;  // the face's ink beside the plain text's, or all of it
    } cases[] = {{"underline", kUnderline, true},
                 {"outline", kOutline, false},
                 {"shadow", kShadow, false},
                 {"outlined underline", kOutline | kUnderline, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Image hard = render(textInFace(c.face), 0, 144);
        const Image smooth = render(textInFace(c.face), ZED_RENDER_ANTIALIAS, 144);
        ASSERT_EQ(smooth.status, ZED_RENDER_OK) << smooth.message;
        const double hardInk = double(inkOf(hard) - (c.overPlain ? inkOf(hardPlain) : 0));
        const double smoothInk = double(inkOf(smooth) - (c.overPlain ? inkOf(smoothPlain) : 0));
        ASSERT_GT(hardInk, 0);
        EXPECT_GT(smoothInk / hardInk, 0.75);
        EXPECT_LT(smoothInk / hardInk, 1.33);
    }
}

}  // namespace

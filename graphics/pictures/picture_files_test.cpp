// The picture codecs: what is written reads back the same, and damaged or
// hostile files are refused without reading beyond their bytes.
#include <gtest/gtest.h>

#include <random>

#include "graphics/pictures/picture_files.h"

namespace tarvo::graphics {
namespace {

Picture sample(int width, int height) {
    Picture p;
    p.width = width, p.height = height;
    p.pixels.resize(std::size_t(width) * height);
    const std::vector<Rgb> palette = default_palette(16);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) p.at(x, y) = palette[std::size_t((x / 3 + y / 2) % 16)];
    return p;
}

TEST(PictureFiles, LosslessFormatsReadBackTheSame) {
    const Picture p = sample(13, 7);
    const std::vector<Rgb> palette = default_palette(16);
    for (PictureFormat f : {PictureFormat::bmp, PictureFormat::bmp_rle, PictureFormat::pcx, PictureFormat::own}) {
        std::string error;
        std::vector<std::uint8_t> bytes = encode_picture(p, f, palette, 90, error);
        Picture back;
        ASSERT_TRUE(decode_picture(bytes, back, error)) << int(f) << ": " << error;
        EXPECT_EQ(back.width, p.width);
        EXPECT_EQ(back.height, p.height);
        EXPECT_TRUE(back.pixels == p.pixels) << int(f);
    }
}

// A 4-bit run-length bitmap made by hand: a run of two alternating colours,
// an end of line, an absolute run padded to a word, a run, the end.
TEST(PictureFiles, FourBitRunLengthBitmapsRead) {
    std::vector<std::uint8_t> b = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 118, 0, 0, 0, 40, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0,
                                   1, 0, 4, 0, 2, 0, 0, 0};
    b.resize(54, 0);
    const std::vector<Rgb> palette = default_palette(16);
    for (const Rgb& c : palette) b.insert(b.end(), {c.b, c.g, c.r, 0});
    b.insert(b.end(), {4, 0x12, 0, 0, 0, 3, 0x34, 0x50, 1, 0x70, 0, 1});
    Picture p;
    std::string error;
    ASSERT_TRUE(decode_bmp(b, p, error)) << error;
    ASSERT_EQ(p.width, 4);
    ASSERT_EQ(p.height, 2);
    // The first row stored is the bottom one.
    EXPECT_TRUE(p.at(0, 1) == palette[1] && p.at(1, 1) == palette[2] && p.at(3, 1) == palette[2]);
    EXPECT_TRUE(p.at(0, 0) == palette[3] && p.at(1, 0) == palette[4] && p.at(2, 0) == palette[5] && p.at(3, 0) == palette[7]);
}

TEST(PictureFiles, ClaimedSizesAreBoundedBeforeAllocating) {
    Picture p = sample(2, 2);
    std::vector<std::uint8_t> bmp = encode_bmp(p);
    bmp[18] = 0xFF, bmp[19] = 0xFF, bmp[20] = 0xFF, bmp[21] = 0x00;  // 16M pixels wide
    std::string error;
    Picture back;
    EXPECT_FALSE(decode_bmp(bmp, back, error));
    std::vector<std::uint8_t> own = encode_own(p);
    own[5] = 0xFF, own[6] = 0xFF, own[7] = 0xFF, own[8] = 0xFF;  // 65535 x 65535
    EXPECT_FALSE(decode_own(own, back, error));
    std::vector<std::uint8_t> pcx = encode_pcx(p);
    pcx[8] = 0xFF, pcx[9] = 0xFF, pcx[10] = 0xFF, pcx[11] = 0xFF;
    EXPECT_FALSE(decode_pcx(pcx, back, error));
}

// Mutated files of every decoder: refused or read, never a read past the end
// (the sanitizer build runs this too).
TEST(PictureFiles, MutatedFilesNeverCrash) {
    const Picture p = sample(23, 11);
    const std::vector<Rgb> palette = default_palette(16);
    std::mt19937 random(12345);
    int read = 0, refused = 0;
    for (PictureFormat f : {PictureFormat::bmp, PictureFormat::bmp_rle, PictureFormat::pcx, PictureFormat::own}) {
        std::string error;
        const std::vector<std::uint8_t> good = encode_picture(p, f, palette, 90, error);
        for (int round = 0; round < 1500; ++round) {
            std::vector<std::uint8_t> bytes = good;
            int changes = 1 + int(random() % 8);
            for (int i = 0; i < changes; ++i) bytes[random() % bytes.size()] = std::uint8_t(random());
            if (random() % 4 == 0) bytes.resize(random() % bytes.size());
            Picture back;
            if (decode_picture(bytes, back, error)) {
                ++read;
                EXPECT_EQ(back.pixels.size(), std::size_t(back.width) * back.height);
            } else {
                ++refused;
            }
        }
    }
    EXPECT_GT(read, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace tarvo::graphics

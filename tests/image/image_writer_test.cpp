// Writing image files: the bytes the walk reads back, and a file system left as the caller
// expects it (nothing replaced unasked, nothing written through a link).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "image/image_load.h"
#include "image/image_scan.h"
#include "image/image_writer.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Opening in binary keeps line-end translation from hiding a difference. A path that cannot be
// opened yields an empty vector, so a comparison with expected content fails there instead of
// throwing. The stream follows a symbolic link and reads its target.
std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Multi-byte fields are written low byte first, so 0x00020105 becomes 05 01 02 00. The values use
// differing bytes, which makes a swapped order show up. The header takes 28 bytes and the payload
// starts right behind it.
TEST(ImageWriterTest, HeaderBytesInTheFileLayout) {
    ImageSectionSource section;
    section.version = 0x00020105;
    section.address = 0x80001000;
    section.targetArea = 0x0102;
    section.payload = {0xAA, 0xBB};
    const std::vector<uint8_t> expected = {
        0x05, 0x01, 0x02, 0x00,  // dwVersion
        0x00, 0x10, 0x00, 0x80,  // dwAddress
        0x02, 0x00, 0x00, 0x00,  // dwLength: the payload's size
        0x02, 0x01,              // wTargetArea
        0, 0, 0, 0, 0, 0,        // not read by the updater
        0, 0,                    // wReserved
        0, 0, 0, 0, 0, 0,        // not read by the updater
        0xAA, 0xBB};
    EXPECT_EQ(BuildImageBytes({section}), expected);

    // The override changes only the length field, at offsets 8 to 11. The payload stays two bytes
    // long, so the file is still 28 + 2 = 30 bytes although its header claims far more.
    section.lengthOverride = 0x01020304;
    const std::vector<uint8_t> claimed = BuildImageBytes({section});
    EXPECT_EQ(std::vector<uint8_t>(claimed.begin() + 8, claimed.begin() + 12),
              (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01}));
    EXPECT_EQ(claimed.size(), 30u) << "the payload is written as it is";
}

class ImageWriterFileTest : public testing::Test {
protected:
    // Each test gets its own fixture object and so its own folder, which lets several tests use
    // the name image.dat. The destructor also runs after a failed ASSERT, and remove_all deletes a
    // link itself, not what it points to.
    ImageWriterFileTest() : folder(MakeTempFolder("image-writer-")) {}
    ~ImageWriterFileTest() override { fs::remove_all(folder); }

    // The two payload sizes differ, so a mix-up of the sections changes the second offset. Only
    // the second sets targetArea; the first keeps the default of ImageSectionSource.
    std::vector<ImageSectionSource> TwoSections() const {
        ImageSectionSource a;
        a.version = 105;
        a.address = 0x1000;
        a.payload.assign(50, 0x11);
        ImageSectionSource b;
        b.version = 106;
        b.address = 0x2000;
        b.targetArea = 0;
        b.payload.assign(20, 0x22);
        return {a, b};
    }

    fs::path folder;
};

TEST_F(ImageWriterFileTest, WalkReadsBackWhatWasWritten) {
    const fs::path path = folder / "image.dat";
    ASSERT_EQ(WriteImageFile(path.string(), BuildImageBytes(TwoSections()), false).status,
              ImageWriteStatus::Written);
    const ImageLoad load = LoadImageFile(path.string());
    // A refused load holds no bytes, so the test must stop here before load.bytes is dereferenced.
    ASSERT_TRUE(load.Ok());
    const ImageScan scan = WalkImageSections(*load.bytes);
    ASSERT_TRUE(scan.accepted);
    ASSERT_EQ(scan.sectionCount, 2u);
    // The payloads add up to 50 + 20 = 70, and the second header starts at 28 + 50 = 78.
    EXPECT_EQ(scan.total, 70u);
    EXPECT_EQ(scan.leading[1].offset, 78u);
    EXPECT_EQ(scan.leading[1].header.dwVersion, 106u);
    EXPECT_EQ(scan.leading[1].header.dwAddress, 0x2000u);
    EXPECT_EQ(scan.leading[1].header.wTargetArea, 0);
}

TEST_F(ImageWriterFileTest, ExistingFileIsKeptUnlessReplacing) {
    const fs::path path = folder / "image.dat";
    std::ofstream(path) << "old";
    const std::vector<uint8_t> bytes = BuildImageBytes(TwoSections());
    // The refusal comes first, while the old content is still there to compare; the same call with
    // replacing allowed must then leave exactly the new bytes.
    EXPECT_EQ(WriteImageFile(path.string(), bytes, false).status, ImageWriteStatus::Exists);
    EXPECT_EQ(ReadBytes(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(WriteImageFile(path.string(), bytes, true).status, ImageWriteStatus::Written);
    EXPECT_EQ(ReadBytes(path), bytes);
}

// A link at the path could lead anywhere: it is never written through. Replacing puts a file
// in the link's place and leaves the link's target alone.
TEST_F(ImageWriterFileTest, LinkIsNeverFollowed) {
    const fs::path target = folder / "elsewhere.txt";
    std::ofstream(target) << "keep";
    const fs::path link = folder / "image.dat";
    std::error_code linkError;
    // The error_code overload does not throw, so a library without link support leads to a skip.
    // Any other error still fails the test below.
    fs::create_symlink(target, link, linkError);
    if (linkError == std::errc::function_not_supported) {
        // GCC 12's std::filesystem cannot make links for Windows at all (mingw-w64).
        GTEST_SKIP() << "this standard library cannot create a symbolic link: "
                     << linkError.message();
    }
    ASSERT_FALSE(linkError) << linkError.message();
    const std::vector<uint8_t> bytes = BuildImageBytes(TwoSections());

    EXPECT_EQ(WriteImageFile(link.string(), bytes, false).status, ImageWriteStatus::Exists);
    EXPECT_EQ(WriteImageFile(link.string(), bytes, true).status, ImageWriteStatus::Written);
    // This check has to go with the next one: ReadBytes follows links, so the new bytes would also
    // be read back if they had gone through the link into the target.
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(ReadBytes(link), bytes);
    EXPECT_EQ(ReadBytes(target), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

// The directory is empty on purpose, as a plain remove would succeed on it. Even with replacing
// allowed, the writer must answer NotAFile and leave it in place.
TEST_F(ImageWriterFileTest, DirectoryIsNeverReplaced) {
    fs::create_directory(folder / "dir");
    EXPECT_EQ(WriteImageFile((folder / "dir").string(), {1}, true).status,
              ImageWriteStatus::NotAFile);
    EXPECT_TRUE(fs::is_directory(folder / "dir"));
}

// The parent folder is never created, so the write has nowhere to go. Only the presence of a
// reason is checked, not its wording.
TEST_F(ImageWriterFileTest, MissingFolderIsAFailureWithTheReason) {
    const ImageWriteResult result =
        WriteImageFile((folder / "no" / "image.dat").string(), {1}, false);
    EXPECT_EQ(result.status, ImageWriteStatus::Failed);
    EXPECT_FALSE(result.reason.empty());
}

}  // namespace

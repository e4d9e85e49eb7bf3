// Loading the chosen image: only a regular file, read whole, once.
#include "image/image_load.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>

#include "support/image_builder.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class ImageLoadTest : public testing::Test {
protected:
    ImageLoadTest() : folder(MakeTempFolder("tolvex-load-")) {}
    ~ImageLoadTest() override { fs::remove_all(folder); }

    fs::path folder;
};

TEST_F(ImageLoadTest, RegularFileIsReadWhole) {
    const std::vector<uint8_t> bytes = PatternBytes(100000, 7);
    TempImageFile file(bytes);
    const ImageLoad load = LoadImageFile(file.Path());
    ASSERT_TRUE(load.Ok()) << ImageLoadSentence(load, file.Path());
    EXPECT_EQ(*load.bytes, bytes);
    EXPECT_EQ(load.fileSize, bytes.size());
}

// What the update sends is the copy taken when the image was chosen: a file replaced or cut
// short on disk afterwards does not reach the controller.
TEST_F(ImageLoadTest, CopyDoesNotFollowTheFileOnDisk) {
    const fs::path path = folder / "image.dat";
    std::ofstream(path, std::ios::binary) << "first image";
    const ImageLoad load = LoadImageFile(path.string());
    ASSERT_TRUE(load.Ok());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "x";
    const std::string held(load.bytes->begin(), load.bytes->end());
    EXPECT_EQ(held, "first image");
}

// Anything that is not a regular file is refused at once, without a read: a FIFO with no writer
// would otherwise hold the update in open() or read() for good.
TEST_F(ImageLoadTest, OnlyRegularFilesAreTaken) {
    struct Case {
        const char* name;
        std::string path;
        ImageLoadError error;
        const char* sentence;
    };
    std::vector<Case> cases = {
        {"Directory", folder.string(), ImageLoadError::NotRegular, "it is not a regular file."},
        {"Missing", (folder / "missing.dat").string(), ImageLoadError::CannotOpen,
         "No such file or directory."},
    };
#ifndef _WIN32
    // FIFOs, sockets and device nodes in the file system are POSIX's.
    const fs::path fifo = folder / "fifo.dat";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path socketPath = folder / "socket.dat";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const char* const notRegular = "it is not a regular file.";
    cases.push_back({"Fifo", fifo.string(), ImageLoadError::NotRegular, notRegular});
    cases.push_back({"Socket", socketPath.string(), ImageLoadError::NotRegular, notRegular});
    cases.push_back({"DeviceNode", "/dev/null", ImageLoadError::NotRegular, notRegular});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        const ImageLoad load = LoadImageFile(c.path);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(load.error, c.error);
        EXPECT_EQ(load.bytes, nullptr);
        EXPECT_EQ(ImageLoadSentence(load, c.path),
                  "Cannot read the image file '" + c.path + "': " + c.sentence);
    }
#ifndef _WIN32
    ::close(sock);
#endif
}

TEST_F(ImageLoadTest, FileLargerThanTheLimitIsNotRead) {
    const fs::path path = folder / "huge.dat";
    { std::ofstream out(path, std::ios::binary); }
    fs::resize_file(path, IMAGE_SIZE_LIMIT + 1);  // sparse: costs no disk
    const ImageLoad load = LoadImageFile(path.string());
    EXPECT_EQ(load.error, ImageLoadError::TooLarge);
    EXPECT_EQ(load.fileSize, IMAGE_SIZE_LIMIT + 1);
    EXPECT_EQ(load.bytes, nullptr);

    fs::resize_file(path, IMAGE_SIZE_LIMIT);
    EXPECT_TRUE(LoadImageFile(path.string()).Ok()) << "the limit itself is allowed";
}

}  // namespace

// The previewer's core: size limits at their exact edges, decoding failures, the images a
// preview attaches (one per file, at most 40, at most 10 MiB, regular files only), titles,
// math support, and previews on several threads at once.
#include "PreviewProvider.hpp"
#include "Support/TemporaryDirectory.hpp"

#include <chrono>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace quillet {
namespace {

using testing::TemporaryDirectory;

// The first bytes of a PNG, a JPEG and a GIF file: what a picture's bytes begin with.
const std::string pngHead("\x89PNG\r\n\x1A\n");
const std::string jpegHead("\xFF\xD8\xFF");
const std::string gifHead("GIF89a");

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::size_t count(std::string_view text, std::string_view part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// A Markdown text of exactly `size` bytes: `head`, then plain lines.
std::string padded(std::string head, std::size_t size) {
    std::string line(63, 'a');
    line += '\n';
    while (head.size() + line.size() <= size)
        head += line;
    head += std::string(size - head.size(), 'b');
    return head;
}

PreviewError::Kind failureOf(const std::string& path) {
    try {
        PreviewProvider::providePreview(path);
    } catch (const PreviewError& error) {
        return error.kind();
    }
    ADD_FAILURE() << path << " was previewed";
    return PreviewError::Kind::readFailure;
}

std::string bodyOf(const std::string& page) {
    static constexpr std::string_view open = "<main class=\"markdown-body\">";
    const std::size_t start = page.find(open);
    const std::size_t end = page.rfind("</main>");
    if (start == std::string::npos || end == std::string::npos) return "<no body>";
    return page.substr(start + open.size(), end - start - open.size());
}

TEST(PreviewProvider, HighlightsCodeOnlyInFilesUpToTwoMebibytes) {
    TemporaryDirectory folder;
    const std::string head = "```cpp\nint main() { return 0; }\n```\n\n";
    for (const auto& [size, highlighted] :
         {std::pair<std::size_t, bool>{2'097'152, true}, {2'097'153, false}}) {
        const auto file = folder.write("code.md", padded(head, size));
        ASSERT_EQ(std::filesystem::file_size(file), size);
        const PreviewReply reply = PreviewProvider::providePreview(file);
        EXPECT_EQ(contains(reply.html, "class=\"hljs-keyword\""), highlighted) << size;
        EXPECT_TRUE(contains(reply.html, "<code class=\"language-cpp")) << size;
    }
}

TEST(PreviewProvider, RefusesWhatIsNotTextAndPreviewsAnEmptyFile) {
    TemporaryDirectory folder;
    EXPECT_EQ(failureOf(folder.write("binary.md", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 17))),
              PreviewError::Kind::corruptFile);

    const PreviewReply empty = PreviewProvider::providePreview(folder.write("empty.md", ""));
    EXPECT_EQ(bodyOf(empty.html).find_first_not_of(" \n"), std::string::npos) << bodyOf(empty.html);
    EXPECT_TRUE(empty.attachments.empty());
}

TEST(PreviewProvider, ReadFailuresCarryTheSystemsReason) {
    TemporaryDirectory folder;
    const std::vector<std::pair<std::string, int>> cases = {
        {(folder / "missing.md").string(), ENOENT},
        {folder.string(), EISDIR},
        {(folder.write("file.md", "x") / "below.md").string(), ENOTDIR},
    };
    for (const auto& [path, errorNumber] : cases) {
        try {
            PreviewProvider::providePreview(path);
            ADD_FAILURE() << path;
        } catch (const PreviewError& error) {
            EXPECT_EQ(error.kind(), PreviewError::Kind::readFailure) << path;
            EXPECT_EQ(error.errorNumber(), errorNumber) << path;
            EXPECT_STREQ(error.what(), std::strerror(errorNumber));
        }
    }
}

TEST(PreviewProvider, TitleIsTheFileNameWithoutItsLastExtension) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/notes/notes.md", "notes"},  {"/notes/a.b.md", "a.b"},         {"/notes/README", "README"},
        {"/notes/.hidden", ".hidden"}, {"/notes/周报.markdown", "周报"}, {"relative.md", "relative"},
    };
    for (const auto& [path, title] : cases)
        EXPECT_EQ(PreviewProvider::title(path), title) << path;

    TemporaryDirectory folder;
    const PreviewReply reply = PreviewProvider::providePreview(folder.write("a.b.md", "# x"));
    EXPECT_TRUE(contains(reply.html, "<title>a.b</title>"));
}

TEST(PreviewProvider, MathSupportExactlyWhenTheDocumentHasMath) {
    TemporaryDirectory folder;
    const PreviewReply math =
        PreviewProvider::providePreview(folder.write("math.md", "Euler: $e^{i\\pi}+1=0$\n"));
    const PreviewReply plain =
        PreviewProvider::providePreview(folder.write("plain.md", "It costs $5 and $6.\n"));
    EXPECT_TRUE(contains(math.html, "class=\"katex\""));
    EXPECT_TRUE(contains(math.html, "KaTeX_Main"));
    EXPECT_TRUE(contains(math.html, "font/woff2;base64,"));
    EXPECT_FALSE(contains(plain.html, "KaTeX_"));
    EXPECT_FALSE(contains(plain.html, "font/woff2"));
}

TEST(PreviewProvider, OneAttachmentPerImageFileHoweverOftenItIsShown) {
    TemporaryDirectory folder;
    folder.write("pictures/cat.png", pngHead + "cat bytes");
    const auto file = folder.write("note.md", "![a](pictures/cat.png)\n\n![b](pictures/cat.png) "
                                              "![c](./pictures/../pictures/cat.png)\n");
    const PreviewReply reply = PreviewProvider::providePreview(file);
    ASSERT_EQ(reply.attachments.size(), 1u);
    EXPECT_EQ(reply.attachments[0].identifier, "image-0");
    EXPECT_EQ(reply.attachments[0].mediaType, "image/png");
    EXPECT_EQ(reply.attachments[0].bytes, pngHead + "cat bytes");
    EXPECT_EQ(count(reply.html, "src=\"cid:image-0\""), 3u);
}

TEST(PreviewProvider, AttachesFortyImagesAndStillPointsLaterReferencesAtThem) {
    TemporaryDirectory folder;
    std::string note;
    for (int i = 0; i < 41; ++i) {
        folder.write("p" + std::to_string(i) + ".jpg", jpegHead + "picture " + std::to_string(i));
        note += "![alt " + std::to_string(i) + "](p" + std::to_string(i) + ".jpg)\n\n";
    }
    note += "![again](p2.jpg)\n";
    const PreviewReply reply = PreviewProvider::providePreview(folder.write("many.md", note));
    ASSERT_EQ(reply.attachments.size(), 40u);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(reply.attachments[i].identifier, "image-" + std::to_string(i));
        EXPECT_EQ(reply.attachments[i].bytes, jpegHead + "picture " + std::to_string(i));
        EXPECT_EQ(reply.attachments[i].mediaType, "image/jpeg");
    }
    EXPECT_FALSE(contains(reply.html, "cid:image-40"));
    EXPECT_TRUE(contains(reply.html, "alt 40"));
    EXPECT_FALSE(contains(reply.html, "p40.jpg"));
    EXPECT_EQ(count(reply.html, "src=\"cid:image-2\""), 2u);
}

// Each row: what the image reference points at, and whether it is attached.
TEST(PreviewProvider, AttachesOnlyRegularImageFilesUpToTenMebibytes) {
    TemporaryDirectory folder;
    folder.write("exact.png", pngHead + std::string(10'485'760 - pngHead.size(), 'x'));
    folder.write("over.png", pngHead + std::string(10'485'761 - pngHead.size(), 'x'));
    folder.write("notes.txt", "text");
    folder.write("noextension", "bytes");
    folder.write("UPPER.PNG", pngHead + "bytes");
    ASSERT_EQ(mkfifo((folder / "fifo.png").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder / "zero.png");
    std::filesystem::create_directory(folder / "folder.png");
    const std::vector<std::pair<std::string, bool>> cases = {
        {"exact.png", true},    {"over.png", false}, {"notes.txt", false},
        {"noextension", false}, {"UPPER.PNG", true}, {"missing.png", false},
        {"fifo.png", false},    {"zero.png", false}, {"folder.png", false},
    };
    for (const auto& [name, attached] : cases) {
        const auto note = folder.write("note.md", "![shown instead](" + name + ")\n");
        const auto started = std::chrono::steady_clock::now();
        const PreviewReply reply = PreviewProvider::providePreview(note);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << name;
        EXPECT_EQ(reply.attachments.size(), attached ? 1u : 0u) << name;
        EXPECT_EQ(contains(reply.html, "cid:image-0"), attached) << name;
        EXPECT_EQ(contains(reply.html, "<img"), attached) << name;
        EXPECT_TRUE(contains(reply.html, "shown instead")) << name;
    }
    const auto note = folder.write("note.md", "![a](exact.png)\n");
    EXPECT_EQ(PreviewProvider::providePreview(note).attachments.at(0).bytes.size(), 10'485'760u);
}

// A previewed page may be shared: only the document's own pictures are attached. A "logo.png"
// of a cloned repository that links to a key or to any file outside the document's folder,
// or a file named like a picture that holds text, is shown by its alternative text.
TEST(PreviewProvider, AttachesOnlyPicturesOfTheDocumentsOwnFolder) {
    TemporaryDirectory folder;
    folder.write("home/.ssh/id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----\nTOP-SECRET-KEY\n");
    folder.write("home/Pictures/cat.png", pngHead + "outside picture");
    folder.write("repo/docs/own.png", pngHead + "own picture");
    folder.write("repo/docs/fake.png", "TOP-SECRET-TEXT");
    folder.write("repo/images/shared.png", pngHead + "sibling picture");
    std::filesystem::create_symlink(folder / "home/.ssh/id_rsa", folder / "repo/docs/logo.png");
    std::filesystem::create_symlink(folder / "home/Pictures/cat.png", folder / "repo/docs/cat.png");
    std::filesystem::create_symlink(folder / "home/Pictures", folder / "repo/docs/pictures");
    std::filesystem::create_symlink("own.png", folder / "repo/docs/alias.png");
    const std::vector<std::pair<std::string, bool>> cases = {
        {"own.png", true},
        {"../images/shared.png", true}, // beside the folder, reached without a link
        {"alias.png", true},            // a link that stays in the folder
        {"logo.png", false},            // a link to a key
        {"cat.png", false},             // a link to a picture elsewhere
        {"pictures/cat.png", false},    // through a linked folder
        {"fake.png", false},            // a picture's name, a text's bytes
    };
    for (const auto& [name, attached] : cases) {
        const auto note = folder.write("repo/docs/README.md", "![shown instead](" + name + ")\n");
        const PreviewReply reply = PreviewProvider::providePreview(note);
        EXPECT_EQ(reply.attachments.size(), attached ? 1u : 0u) << name;
        EXPECT_TRUE(contains(reply.html, "shown instead")) << name;
        for (const PreviewAttachment& attachment : reply.attachments)
            EXPECT_FALSE(contains(attachment.bytes, "TOP-SECRET")) << name;
    }
}

TEST(PreviewProvider, RefusesFilesThatAreNotRegularWithoutWaitingForThem) {
    TemporaryDirectory folder;
    ASSERT_EQ(mkfifo((folder / "fifo.md").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder / "zero.md");
    for (const char* name : {"fifo.md", "zero.md"}) {
        auto preview = std::async(std::launch::async, [&] { return failureOf(folder / name); });
        ASSERT_EQ(preview.wait_for(std::chrono::seconds(10)), std::future_status::ready) << name;
        EXPECT_EQ(preview.get(), PreviewError::Kind::corruptFile) << name;
    }
}

TEST(PreviewProvider, PreviewsOnEightThreadsMatchPreviewsOneAtATime) {
    TemporaryDirectory folder;
    folder.write("a.png", pngHead + "A");
    folder.write("b.gif", gifHead + "B");
    std::vector<std::string> files;
    for (int i = 0; i < 8; ++i)
        files.push_back(folder.write("n" + std::to_string(i) + ".md",
                                     "# 笔记 " + std::to_string(i) + "\n\n![a](a.png) ![b](b.gif)\n\n" +
                                         (i % 2 ? "$$\\sum_{k=0}^{" + std::to_string(i) + "} k$$\n\n" : "") +
                                         "```python\nprint(" + std::to_string(i) + ")\n```\n"));
    std::vector<std::string> alone;
    for (const std::string& file : files)
        alone.push_back(PreviewProvider::providePreview(file).html);

    std::vector<std::future<PreviewReply>> together;
    for (const std::string& file : files)
        together.push_back(
            std::async(std::launch::async, [file] { return PreviewProvider::providePreview(file); }));
    for (std::size_t i = 0; i < files.size(); ++i) {
        const PreviewReply reply = together[i].get();
        EXPECT_EQ(reply.html, alone[i]) << files[i];
        ASSERT_EQ(reply.attachments.size(), 2u);
        EXPECT_EQ(reply.attachments[1].mediaType, "image/gif");
    }
    EXPECT_TRUE(contains(alone[1], "<span class=\"hljs-"));
    EXPECT_TRUE(contains(alone[1], "class=\"katex"));
}

} // namespace
} // namespace quillet

/*
 * Writes settings files into a scratch directory and checks what ReadConversionSettings makes of
 * them, from missing and odd files to single integer texts. Nothing exists at the fixture's path
 * until a test puts something there, so a read before the first Write shows the defaults. Several
 * tests write more than once and rely on the new content replacing the old. Many compare whole
 * records, flattening the result with Fields and building the other side with Expected. The alpha
 * threshold, orientation and size bounds are not part of that tuple and are checked one by one.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>  // GetACP
#else
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#endif

#include <filesystem>
#include <functional>
#include <tuple>

#include "settings/ini_text.h"
#include "support/scratch_directory.h"
#include "support/utf16_text.h"

namespace mozaikator {
namespace {

namespace fs = std::filesystem;

class SettingsFile : public ::testing::Test {
 protected:
  void Write(const std::string& content) const { testing::WriteFile(path_, content); }
  std::string Content() const { return testing::ReadFile(path_); }
  // Has to stay declared before path_, whose initialiser uses it: members are initialised in
  // declaration order.
  testing::ScratchDirectory dir_;
  std::string path_ = dir_ / "cfg.ini";
};

// All fields at once, so that a failure shows the whole record.
auto Fields(const ConversionSettings& s) {
  // A missing colour is replaced by PixelColor{}, so the tuple also carries has_value(); without
  // it, no colour and a colour equal to PixelColor{} would compare equal. The channels become int
  // so that gtest prints them as numbers, not characters.
  const PixelColor color = s.transparent.value_or(PixelColor{});
  return std::make_tuple(s.lineTemplate, s.headerPath, s.transparent.has_value(), int{color.red},
                         int{color.green}, int{color.blue});
}

// Without transparency there is no colour: the channels given are left out.
ConversionSettings Expected(std::string lineTemplate, std::string headerPath, bool enabled,
                            std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  std::optional<PixelColor> transparent;
  if (enabled) transparent = PixelColor{red, green, blue};
  return {std::move(lineTemplate), std::move(headerPath), transparent};
}

void ExpectDefaults(const ConversionSettings& s) {
  // The template is spelled out here instead of using kDefaultTemplate, so that a change of that
  // constant makes these tests fail.
  EXPECT_EQ(Fields(s), Fields(Expected("%0:d %1:d %2:1.3f %3:1.3f %4:1.3f", "", false, 0, 0, 0)));
}

TEST_F(SettingsFile, MissingFileGivesDefaults) {
  ExpectDefaults(ReadConversionSettings(path_));
  EXPECT_FALSE(fs::exists(path_));  // not created either
}

TEST_F(SettingsFile, UnreadableFileGivesDefaults) {
  fs::create_directories(path_);  // a directory of that name
  ExpectDefaults(ReadConversionSettings(path_));
}

TEST_F(SettingsFile, FilesOfAnySizeAreRead) {
  // Real settings files are small, but a large one is read all the same, in blocks.
  const std::string keys = "[Nastaveni]\r\nFormat=%d\r\n[Transparent]\r\nEnabled=1\r\nB=7\r\n";
  // A line is 2 + 98 + 2 = 102 bytes, so the loop ends after 30841 lines with 3145782 bytes, just
  // past 3 MiB (3145728).
  std::string comments;
  while (comments.size() <= 3 * 1024 * 1024) comments += "; " + std::string(98, 'c') + "\r\n";
  // The keys stand behind, in front of and between the bulk, so a reader that gave up after some
  // first part of the file, or kept only its end, would fail at least one case.
  const struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"keys after 3 MiB of comment lines", comments + keys},
      {"keys after one line of 3 MiB", std::string(3 * 1024 * 1024, 'x') + "\n" + keys},
      {"keys in front of 3 MiB of other sections", keys + "[Dalsi]\r\n" + comments},
      {"keys between sections of 3 MiB", "[Dalsi]\r\n" + comments + keys + "[Jina]\r\n" + comments},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write(c.content);
    // R and G are not in the file and stay 0 beside B=7.
    EXPECT_EQ(Fields(ReadConversionSettings(path_)), Fields(Expected("%d", "", true, 0, 0, 7)));
  }
}

#ifndef _WIN32
// Links, pipes, devices and sockets at the settings path (Windows reads the file through the
// system's profile reader).
TEST_F(SettingsFile, OnlyARegularFileIsRead) {
  // Reaches the settings path only through the link of the first case; the other cases expect the
  // default template.
  const std::string content = "[Nastaveni]\nFormat=%d\n";
  testing::WriteFile(dir_ / "real.ini", content);
  const struct {
    const char* what;
    // Called in the loop below, once the path has been cleared, and not while the table is built.
    std::function<void()> make;
    std::string lineTemplate;
  } cases[] = {
      {"a link to a regular file", [&] { fs::create_symlink(dir_ / "real.ini", path_); }, "%d"},
      {"a directory", [&] { fs::create_directory(path_); }, std::string(kDefaultTemplate)},
      {"a pipe without a writer", [&] { ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0); },
       std::string(kDefaultTemplate)},
      {"a device", [&] { fs::create_symlink("/dev/null", path_); }, std::string(kDefaultTemplate)},
      {"a socket",
       [&] {
         // bind creates the socket's entry in the file system, and closing the descriptor doesn't
         // remove it, so it is still there when the settings are read.
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_GE(fd, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // Strictly less, to leave room for the terminating NUL: copy writes none, and the zeroed
         // address supplies it.
         ASSERT_LT(path_.size(), sizeof address.sun_path);
         path_.copy(address.sun_path, path_.size());
         ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
       },
       std::string(kDefaultTemplate)},
      {"a link to nothing", [&] { fs::create_symlink(dir_ / "missing.ini", path_); },
       std::string(kDefaultTemplate)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs the name free. For a link this removes the link itself, not real.ini behind
    // it.
    fs::remove_all(path_);
    c.make();
    EXPECT_EQ(ReadConversionSettings(path_).lineTemplate, c.lineTemplate);
  }
}

TEST_F(SettingsFile, PipeHeldOpenByASilentWriterIsNotWaitedFor) {
  // Something that only looks like a file: reading it would wait for the writer for ever.
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  // Opened for reading as well as writing: a non-blocking open for writing alone fails while the
  // pipe has no reader. As long as this descriptor is open, a reader of the pipe gets no end of
  // file.
  const int writer = ::open(path_.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  // The pipe holds 12 + 10 = 22 bytes of valid settings, so a reader that did take them would
  // return %d and fail the check below.
  ASSERT_EQ(::write(writer, "[Nastaveni]\nFormat=%d\n", 22), 22);
  ExpectDefaults(ReadConversionSettings(path_));
  ::close(writer);
}
#endif

TEST_F(SettingsFile, ReadsEveryKey) {
  const std::string content =
      "[Nastaveni]\r\nFormat=%0:d;%1:d\r\nHeadFile=head er.txt\r\n"
      "[Transparent]\r\nEnabled=1\r\nR=255\r\nG=$80\r\nB=300\r\n";
  Write(content);
  // $80 is 128, and 300 is 0x12C, whose low 8 bits 0x2C are 44. The blank inside the header path
  // is kept.
  EXPECT_EQ(Fields(ReadConversionSettings(path_)),
            Fields(Expected("%0:d;%1:d", "head er.txt", true, 255, 128, 44)));
  EXPECT_EQ(Content(), content);  // never written
}

TEST_F(SettingsFile, UnicodeFileIsReadInCodePage1252) {
#ifdef _WIN32
  // The ANSI code page is a setting of the machine, so the test is skipped under another one
  // instead of failing.
  if (::GetACP() != 1252) GTEST_SKIP() << "the bytes below are those of code page 1252";
#endif
  // Saved by Notepad as "Unicode": the system's reader on Windows, this program's elsewhere.
  Write(utf16_test::UnicodeSettings());
  EXPECT_EQ(Fields(ReadConversionSettings(path_)),
            Fields(Expected(utf16_test::kUnicodeSettingsTemplate,
                            utf16_test::kUnicodeSettingsHeader, true, 255, 255, 255)));
}

TEST_F(SettingsFile, OnlyNastaveniSection) {
  Write("[Nastaveni]\nFormat=%d\nHeadFile=h.txt\n");
  EXPECT_EQ(Fields(ReadConversionSettings(path_)), Fields(Expected("%d", "h.txt", false, 0, 0, 0)));
}

TEST_F(SettingsFile, OnlyTransparentSection) {
  // Any integer but 0 turns transparency on, so -1 does too.
  Write("[Transparent]\nEnabled=-1\nR=1\nG=2\nB=3\n");
  EXPECT_EQ(Fields(ReadConversionSettings(path_)),
            Fields(Expected(std::string(kDefaultTemplate), "", true, 1, 2, 3)));
}

TEST_F(SettingsFile, TransparencyOffGivesNoColourWhateverTheChannels) {
  Write("[Transparent]\nEnabled=0\nR=1\nG=2\nB=3\n");
  EXPECT_EQ(ReadConversionSettings(path_).transparent, std::nullopt);
  // Switched on without channels, the colour is PixelColor{} and not nothing.
  Write("[Transparent]\nEnabled=1\n");
  EXPECT_EQ(ReadConversionSettings(path_).transparent, PixelColor{});
}

TEST_F(SettingsFile, EmptyValuesAreUsedForTextsButNotForNumbers) {
  // An empty Format is a template of its own and doesn't bring back the default one. An empty
  // Enabled is no integer, so transparency keeps its default, off.
  Write("[Nastaveni]\nFormat=\nHeadFile=\n[Transparent]\nEnabled=\nR=\n");
  EXPECT_EQ(Fields(ReadConversionSettings(path_)), Fields(Expected("", "", false, 0, 0, 0)));
}

TEST_F(SettingsFile, LongTemplateIsCut) {
  // Of the 3000 characters the first 2047 are kept; the rest is dropped without the read failing.
  Write("[Nastaveni]\nFormat=" + std::string(3000, 'x') + "\n");
  EXPECT_EQ(ReadConversionSettings(path_).lineTemplate, std::string(2047, 'x'));
}

// The integer values as channel and as flag.
struct ChannelCase {
  std::string value;
  std::uint8_t channel;
  // Judged by the whole integer and not by its low 8 bits: 256 gives channel 0 but still switches
  // transparency on.
  bool flag;
};

// Takes the parameter through WithParamInterface, because TestWithParam would add a second
// ::testing::Test base beside the one of SettingsFile.
class SettingsChannel : public SettingsFile, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(SettingsChannel, LowEightBitsAndNonZeroFlag) {
  const ChannelCase& c = GetParam();
  Write("[Transparent]\nEnabled=" + c.value + "\nR=" + c.value + "\nG=" + c.value +
        "\nB=" + c.value + "\n");
  // Where the flag is false, Expected leaves the colour out, so the channel of such a row isn't
  // compared.
  EXPECT_EQ(
      Fields(ReadConversionSettings(path_)),
      Fields(Expected(std::string(kDefaultTemplate), "", c.flag, c.channel, c.channel, c.channel)));
}

// Negative numbers give the low byte of their two's complement: -255 is 0xFFFFFF01, channel 1, and
// -0x10 is 0xFFFFFFF0, channel 240. A rejected text such as 2147483648 leaves Enabled at its
// default, off.
INSTANTIATE_TEST_SUITE_P(
    Values, SettingsChannel,
    ::testing::Values(ChannelCase{"255", 255, true}, ChannelCase{"300", 44, true},
                      ChannelCase{"256", 0, true}, ChannelCase{"511", 255, true},
                      ChannelCase{"-1", 255, true}, ChannelCase{"-255", 1, true},
                      ChannelCase{"+7", 7, true}, ChannelCase{"-0x10", 240, true},
                      ChannelCase{"$FFFFFFFF", 255, true}, ChannelCase{"-$FFFFFFFF", 1, true},
                      ChannelCase{"2147483647", 255, true}, ChannelCase{"-2147483648", 0, true},
                      ChannelCase{"$0", 0, false}, ChannelCase{"true", 0, false},
                      ChannelCase{"2147483648", 0, false},
                      // Blanks around the value are the file syntax's; the rule sees "7".
                      ChannelCase{"  7  ", 7, true}, ChannelCase{"\"7 \"", 0, false}));

// The alpha threshold: 128 unless given; an integer outside 0 to 255 is the nearest of the two
// (not its low 8 bits, as a channel's); a rejected value keeps the default.
TEST_F(SettingsFile, AlphaThresholdByTheIntegerRuleClamped) {
  // No file has been written yet, so this is the default of a missing file.
  EXPECT_EQ(int{ReadConversionSettings(path_).alphaThreshold}, 128);
  // Clamping applies only to texts the integer rule accepts: 2147483647 becomes 255, while
  // 2147483648 doesn't fit 32 bits, is rejected and leaves 128.
  const struct {
    const char* value;
    int threshold;
  } cases[] = {{"0", 0},           {"1", 1},           {"255", 255}, {"256", 255},
               {"300", 255},       {"-1", 0},          {"$80", 128}, {"0x7F", 127},
               {"  200 ", 200},    {"x", 128},         {"", 128},    {"2147483647", 255},
               {"-2147483648", 0}, {"2147483648", 128}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Write(std::string("[Transparent]\nAlpha=") + c.value + "\n");
    const ConversionSettings settings = ReadConversionSettings(path_);
    EXPECT_EQ(int{settings.alphaThreshold}, c.threshold);
    // Alpha alone doesn't switch the transparent colour on.
    EXPECT_FALSE(settings.transparent.has_value());
  }
  // Beside the transparent colour, each read on its own.
  Write("[Transparent]\nEnabled=1\nR=1\nG=2\nB=3\nAlpha=9\n");
  const ConversionSettings settings = ReadConversionSettings(path_);
  EXPECT_EQ(settings.transparent, (PixelColor{1, 2, 3}));
  EXPECT_EQ(int{settings.alphaThreshold}, 9);
}

TEST_F(SettingsFile, OrientationAndSizeBoundsByTheIntegerRule) {
  const ConversionSettings defaults = ReadConversionSettings(path_);
  EXPECT_TRUE(defaults.applyOrientation);
  EXPECT_EQ(defaults.maxWidth, 0u);
  EXPECT_EQ(defaults.maxHeight, 0u);
  // Orientation is on unless 0; a bound below 0 is no bound, as 0 and a rejected text are.
  const struct {
    const char* value;
    bool orientation;
    std::uint32_t bound;
  } cases[] = {{"0", false, 0},         {"1", true, 1},
               {"2", true, 2},          {"-1", true, 0},
               {"$C8", true, 200},      {" 150 ", true, 150},
               {"x", true, 0},          {"", true, 0},
               {"0x0", false, 0},       {"2147483647", true, 2147483647u},
               {"-2147483648", true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Carries the equals sign and the line end, so that the key names can simply be joined to it
    // below.
    const std::string value = std::string("=") + c.value + "\n";
    Write("[Nastaveni]\nOrientation" + value + "Width" + value + "Height" + value);
    const ConversionSettings settings = ReadConversionSettings(path_);
    EXPECT_EQ(settings.applyOrientation, c.orientation);
    EXPECT_EQ(settings.maxWidth, c.bound);
    EXPECT_EQ(settings.maxHeight, c.bound);
  }
  // Each read on its own, and only from [Nastaveni].
  Write("[Nastaveni]\nWidth=200\n[Transparent]\nHeight=100\nOrientation=0\n");
  const ConversionSettings settings = ReadConversionSettings(path_);
  EXPECT_TRUE(settings.applyOrientation);
  EXPECT_EQ(settings.maxWidth, 200u);
  EXPECT_EQ(settings.maxHeight, 0u);
}

TEST_F(SettingsFile, EveryReadConsultsTheFileAnew) {
  // With no file there, the caller's default comes back. The same call gives x after the first
  // Write and d again after the second, which drops the key, so a value remembered from an earlier
  // read would fail here.
  EXPECT_EQ(ReadProfileText(path_, "Nastaveni", "Format", "d"), "d");
  Write("[Nastaveni]\nFormat=x\n");
  EXPECT_EQ(ReadProfileText(path_, "Nastaveni", "Format", "d"), "x");
  EXPECT_FALSE(ReadConversionSettings(path_).transparent.has_value());
  Write("[Transparent]\nEnabled=1\nR=x\nG=7\n");
  const ConversionSettings settings = ReadConversionSettings(path_);
  // Fatal, because the lines below dereference the optional.
  ASSERT_TRUE(settings.transparent.has_value());
  EXPECT_EQ(int{settings.transparent->red}, 0);  // a rejected integer keeps the default
  EXPECT_EQ(int{settings.transparent->green}, 7);
  EXPECT_EQ(ReadProfileText(path_, "Nastaveni", "Format", "d"), "d");
}

}  // namespace
}  // namespace mozaikator

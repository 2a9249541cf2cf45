// Installed like any desktop program: the tree cmake --install lays out, and the Debian
// package, unpacked into a scratch root, starting on the real window.

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "harness.h"
#include "temp_folder.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

struct Ran {
  std::optional<int> status;  // nothing when it ran out of time
  std::string output;         // stdout and stderr
};

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a command to its end in `folder`, catching what it prints in a file there.
Ran run(const std::vector<std::string>& argv, const fs::path& folder, Millis timeout = 60s) {
  const fs::path log = folder / "command.log";
  fs::remove(log);
  Child child(argv, {}, folder, log);
  const std::optional<int> status = child.wait_for_exit(timeout);
  return {status, read_text(log)};
}

// Runs a shell command line: for pipes and loops.
Ran shell(const std::string& line, const fs::path& folder, Millis timeout = 60s) {
  return run({"sh", "-c", line}, folder, timeout);
}

// The value of `key=` in a desktop entry's main group; empty when missing.
std::string entry_value(const std::string& entry, const std::string& key) {
  std::istringstream lines(entry);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
  return {};
}

const int kIconSizes[] = {16, 32, 48, 64, 128};

// Pixels of `scaled` that scaling `icon` without smoothing cannot give: a colour the picture
// does not have, or, at a whole multiple of its size, another than the picture's pixel under it.
int smoothed_pixels(const QImage& scaled, const QImage& icon) {
  std::set<QRgb> colours;
  for (int y = 0; y < icon.height(); ++y)
    for (int x = 0; x < icon.width(); ++x) colours.insert(icon.pixel(x, y));
  const bool whole = scaled.width() % icon.width() == 0;
  int wrong = 0;
  for (int y = 0; y < scaled.height(); ++y)
    for (int x = 0; x < scaled.width(); ++x) {
      const QRgb pixel = scaled.pixel(x, y);
      if (qAlpha(pixel) == 0) continue;
      const QRgb under = icon.pixel(x * icon.width() / scaled.width(), y * icon.height() / scaled.height());
      wrong += !colours.contains(pixel) || (whole && pixel != under);
    }
  return wrong;
}

TEST(InstalledTree, HoldsTheProgramItsEntryIconsAndMetainfoAndTheyValidate) {
  test::TempFolder scratch;
  const fs::path usr = scratch.path() / "usr";
  const Ran install = run({"cmake", "--install", NABELO_BUILD_DIR, "--prefix", usr.string()}, scratch.path());
  ASSERT_EQ(install.status, 0) << install.output;

  const fs::path entry = usr / "share/applications" / (NABELO_APP_ID ".desktop");
  const fs::path metainfo = usr / "share/metainfo" / (NABELO_APP_ID ".metainfo.xml");
  const Ran entry_check = run({"desktop-file-validate", entry.string()}, scratch.path());
  EXPECT_EQ(entry_check.status, 0) << entry_check.output;
  EXPECT_EQ(entry_check.output, "") << "hints count as faults too";
  const Ran metainfo_check =
      run({"appstreamcli", "validate", "--pedantic", "--no-net", metainfo.string()}, scratch.path());
  EXPECT_EQ(metainfo_check.status, 0) << metainfo_check.output;
  // The one note kept: the id's capital letter, which the entry and the icon share.
  std::istringstream notes(metainfo_check.output);
  for (std::string line; std::getline(notes, line);)
    if (line.size() > 1 && line[1] == ':') {
      EXPECT_NE(line.find("cid-contains-uppercase-letter"), std::string::npos) << metainfo_check.output;
    }

  // What the entry names is what was installed: the program by its path in games/, the icon
  // in the theme.
  const std::string text = read_text(entry);
  const std::string exec = entry_value(text, "Exec");
  const fs::path program = exec.substr(0, exec.find(' '));
  EXPECT_EQ(program, usr / "games/nabelo") << "Exec=" << exec;
  EXPECT_TRUE(fs::is_regular_file(program) &&
              (fs::status(program).permissions() & fs::perms::owner_exec) != fs::perms::none)
      << "Exec=" << exec;
  EXPECT_NE(read_text(metainfo).find("<launchable type=\"desktop-id\">" + entry.filename().string() + "<"),
            std::string::npos);
  // A menu shows it among the card games, in English and in Japanese.
  for (const char* key : {"Name", "Name[ja]", "Comment", "Comment[ja]"})
    EXPECT_NE(entry_value(text, key), "") << key;
  const std::string categories = ";" + entry_value(text, "Categories");
  for (const char* category : {";Game;", ";CardGame;"})
    EXPECT_NE(categories.find(category), std::string::npos) << categories;

  const std::string name = entry_value(text, "Icon");
  const QImage icon = QImage(NABELO_ASSET_DIR "/icon.xpm").convertToFormat(QImage::Format_ARGB32);
  for (const int size : kIconSizes) {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    SCOPED_TRACE(folder);
    const fs::path file = usr / "share/icons/hicolor" / folder / "apps" / (name + ".png");
    const QImage image = QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(size, size)) << file;
    EXPECT_EQ(smoothed_pixels(image, icon), 0);
  }
}

// The player's record beside the program make run built is theirs, not the build's.
TEST(MakeClean, DeletesTheBuildButKeepsTheRecordBesideTheBuiltProgram) {
  test::TempFolder tree;
  fs::copy_file(NABELO_SOURCE_DIR "/Makefile", tree.path() / "Makefile");
  for (const char* file : {"build/release/nabelo", "build/release/CMakeFiles/x.o", "build/test/nabelo.ini",
                           "build/release/nabelo.ini.old", "build/release/nabelo.ini"}) {
    fs::create_directories((tree.path() / file).parent_path());
    std::ofstream(tree.path() / file) << "[DATA]\nKATCHI=3\n";
  }
  const Ran clean = run({"make", "clean"}, tree.path());
  ASSERT_EQ(clean.status, 0) << clean.output;
  std::vector<std::string> left;
  for (const auto& item : fs::recursive_directory_iterator(tree.path() / "build"))
    left.push_back(fs::relative(item.path(), tree.path()).string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"build/release", "build/release/nabelo.ini"}));
  EXPECT_EQ(read_text(tree.path() / "build/release/nabelo.ini"), "[DATA]\nKATCHI=3\n");
  // Once more with the build gone: nothing to do, and no failure.
  fs::remove_all(tree.path() / "build");
  EXPECT_EQ(run({"make", "clean"}, tree.path()).status, 0);
}

// The package: built from the test build, unpacked with dpkg-deb into a root of its own.
class PackageTest : public NabeloTest {
 protected:
  fs::path install_program() override {
    const fs::path out = folder() / "package";
    const Ran pack =
        run({"cpack", "--config", NABELO_BUILD_DIR "/CPackConfig.cmake", "-B", out.string()}, folder(), 180s);
    EXPECT_EQ(pack.status, 0) << pack.output;
    for (const auto& item : fs::directory_iterator(out))
      if (item.path().extension() == ".deb") deb_ = item.path();
    EXPECT_FALSE(deb_.empty()) << "no .deb in " << out;
    if (deb_.empty()) return {};
    const Ran unpack = run({"dpkg-deb", "-x", deb_.string(), (folder() / "root").string()}, folder());
    EXPECT_EQ(unpack.status, 0) << unpack.output;
    return folder() / "root/usr/games/nabelo";
  }

  // The package names in a control field: "a (>= 1), b | c" gives a, b and c.
  std::vector<std::string> field(const std::string& name) {
    const Ran shown = run({"dpkg-deb", "-f", deb_.string(), name}, folder());
    EXPECT_EQ(shown.status, 0) << shown.output;
    std::string names_only;
    int depth = 0;
    for (const char c : shown.output) {
      depth += (c == '(') - (c == ')');
      if (depth == 0 && c != ')') names_only += c == ',' || c == '|' ? ' ' : c;
    }
    std::vector<std::string> names;
    std::istringstream words(names_only);
    for (std::string word; words >> word;) names.push_back(word);
    return names;
  }

  // For each file, a bare name or a path, the packages of this system that hold it: one
  // dpkg -S for all of them, as its database is slow to read.
  std::map<std::string, std::vector<std::string>> owners(const std::vector<std::string>& files) {
    std::vector<std::string> argv = {"dpkg", "-S"};
    for (const std::string& file : files) argv.push_back(file.starts_with('/') ? file : "*/" + file);
    const Ran found = run(argv, folder());
    std::map<std::string, std::vector<std::string>> result;
    std::istringstream lines(found.output);  // "pkg-a, pkg-b: /path" a line
    for (std::string line; std::getline(lines, line);) {
      const std::size_t colon = line.find(": /");
      if (colon == std::string::npos) continue;
      const std::string path = line.substr(colon + 2);
      for (const std::string& file : files)
        if (path == file || path.ends_with("/" + file)) {
          std::istringstream names(line.substr(0, colon));
          for (std::string name; std::getline(names >> std::ws, name, ',');)
            result[file].push_back(name.substr(0, name.find(':')));  // without ":amd64"
        }
    }
    return result;
  }

  fs::path deb_;
};

TEST_F(PackageTest, DependsOnEveryLinkedLibraryAndTheJapaneseFontAndRunsFromItsRoot) {
  const std::vector<std::string> depends = field("Depends");
  const auto depended = [&](const std::vector<std::string>& candidates) {
    return std::any_of(candidates.begin(), candidates.end(), [&](const std::string& name) {
      return std::find(depends.begin(), depends.end(), name) != depends.end();
    });
  };
  const fs::path program = folder() / "root/usr/games/nabelo";
  const Ran needed =
      shell("readelf -d '" + program.string() + "' | sed -n 's/.*(NEEDED).*\\[\\(.*\\)\\]/\\1/p'", folder());
  std::vector<std::string> libraries;
  std::istringstream names(needed.output);
  for (std::string library; names >> library;) libraries.push_back(library);
  ASSERT_FALSE(libraries.empty()) << needed.output;
  // Japanese text is set in the face fontconfig picks for it.
  const Ran face = run({"fc-match", "-f", "%{file}", ":lang=ja"}, folder());
  std::vector<std::string> files = libraries;
  files.push_back(face.output);

  auto found = owners(files);
  for (const std::string& library : libraries)
    EXPECT_TRUE(depended(found[library])) << library << " comes from no package in Depends";
  EXPECT_TRUE(depended(found[face.output])) << face.output << " comes from no package in Depends";

  // SetUp started the unpacked program: its strip is up.
  EXPECT_EQ(form1_geometry().size(), QSize(520, 20));
  EXPECT_TRUE(nabelo_running());
}

// A distribution's reviewer: no error and no warning (notes for information may stay), and
// the entry of the package starts its program.
TEST_F(PackageTest, PassesLintianAndItsEntryStartsThePackagedProgram) {
  const Ran lint = run({"lintian", "--fail-on", "error,warning", deb_.string()}, folder(), 120s);
  EXPECT_EQ(lint.status, 0) << lint.output;
  std::istringstream lines(lint.output);
  for (std::string line; std::getline(lines, line);)
    EXPECT_FALSE(line.starts_with("E:") || line.starts_with("W:")) << line;

  const std::string entry = read_text(folder() / "root/usr/share/applications" / (NABELO_APP_ID ".desktop"));
  EXPECT_EQ(entry_value(entry, "Exec"), "/usr/games/nabelo");
}

}  // namespace
}  // namespace e2e

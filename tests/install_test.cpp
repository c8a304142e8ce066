// SPDX-License-Identifier: MIT
// The program as it is installed: into a prefix, staged with DESTDIR, moved,
// packaged as .debs, checked with lintian, unpacked, and (as root) installed
// and purged with apt. Every check runs the installed program itself, from an
// empty folder.

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path BIN = MARIVELL_BIN;
const fs::path BUILD_DIR = MARIVELL_BUILD_DIR;
const fs::path SOURCE_DIR = MARIVELL_SOURCE_DIR;

// What a prefix holds after an install, relative to the prefix.
const std::set<std::string> LAYOUT = {
    "bin/marivell",
    "libexec/xscreensaver/marivell",
    "share/applications/screensavers/marivell.desktop",
    "share/doc/marivell/changelog.gz",
    "share/doc/marivell/copyright",
    "share/man/man6/marivell.6.gz",
    "share/marivell/fish.png",
    "share/metainfo/org.example.marivell.metainfo.xml",
    "share/marivell/plate.png",
    "share/xscreensaver/config/marivell.xml",
};
// The part of it that the images' own package holds, with that package's
// copy of the copyright and changelog.
const std::set<std::string> IMAGES = {"share/marivell/fish.png", "share/marivell/plate.png"};
const std::set<std::string> DATA_DOCS = {"share/doc/marivell-data/changelog.gz", "share/doc/marivell-data/copyright"};
const char* const MODULE_LINK = "libexec/xscreensaver/marivell";

std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}
std::string quoted(const fs::path& p) { return quoted(p.string()); }

// One shell command: its status and what it printed, standard error included.
struct Ran {
    int status = -1;
    std::string out;
};

Ran sh(const std::string& command)
{
    Ran r;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
    const int ws = pclose(pipe);
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    return r;
}

std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "marivell-install-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ignore;
        fs::remove_all(path_, ignore);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

struct SurfaceFree {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Image = std::unique_ptr<SDL_Surface, SurfaceFree>;

Image load_rgba(const fs::path& path)
{
    Image raw(IMG_Load(path.string().c_str()));
    if (!raw) return nullptr;
    return Image(SDL_ConvertSurfaceFormat(raw.get(), SDL_PIXELFORMAT_RGBA32, 0));
}

bool same_pixels(const SDL_Surface& a, const SDL_Surface& b)
{
    if (a.w != b.w || a.h != b.h) return false;
    for (int y = 0; y < a.h; ++y)
        if (std::memcmp(static_cast<const Uint8*>(a.pixels) + static_cast<size_t>(y) * a.pitch,
                        static_cast<const Uint8*>(b.pixels) + static_cast<size_t>(y) * b.pitch,
                        static_cast<size_t>(a.w) * 4) != 0)
            return false;
    return true;
}

// Runs `exe` the way a desktop user without a display would, from the
// folder `cwd`, with the given arguments.
Ran run_program(const fs::path& exe, const fs::path& cwd, const std::string& args)
{
    return sh("cd " + quoted(cwd) + " && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER LC_ALL=C.UTF-8 " +
              quoted(exe) + " " + args);
}

const char* const CAPTURE_ARGS = "--capture d 64x36 3";

// The frame that the program in a build tree draws; an installed copy must
// draw the very same pixels as the tree it came from.
const SDL_Surface& reference_frame(const fs::path& built)
{
    static std::map<fs::path, Image> frames;
    Image& frame = frames[built];
    if (!frame) {
        TempDir work;
        const Ran r = run_program(built, work.path(), CAPTURE_ARGS);
        if (r.status != 0) throw std::runtime_error(built.string() + ": the build tree's capture failed: " + r.out);
        frame = load_rgba(work.path() / "d" / "frame_2s.png");
        if (!frame) throw std::runtime_error(built.string() + ": the build tree's frame does not load");
    }
    return *frame;
}

// Runs a capture with `exe` from an empty folder and reads its frame back.
void expect_capture_works(const fs::path& exe, const std::string& what, const fs::path& built = BIN)
{
    TempDir work;
    const Ran r = run_program(exe, work.path(), CAPTURE_ARGS);
    EXPECT_EQ(r.status, 0) << what << ": " << r.out;
    EXPECT_EQ(r.out, "saved frame_2s.png\n") << what;
    const Image frame = load_rgba(work.path() / "d" / "frame_2s.png");
    ASSERT_TRUE(frame) << what << ": no whole frame written";
    EXPECT_EQ(frame->w, 64) << what;
    EXPECT_EQ(frame->h, 36) << what;
    EXPECT_TRUE(same_pixels(*frame, reference_frame(built))) << what << ": the frame differs from the build tree's";
}

// Every file (not folder) below `root`, as paths relative to it.
std::set<std::string> files_below(const fs::path& root)
{
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory() || e.is_symlink()) files.insert(e.path().lexically_relative(root).string());
    return files;
}

// `cmake --install` of the build tree; the manifest that CMake writes lists
// every file it installed.
std::vector<std::string> install_into(const fs::path& prefix, const std::string& destdir = "")
{
    const std::string env = destdir.empty() ? "" : "DESTDIR=" + quoted(destdir) + " ";
    const Ran r = sh(env + quoted(std::string(CMAKE_COMMAND_PATH)) + " --install " + quoted(BUILD_DIR) +
                     " --prefix " + quoted(prefix));
    EXPECT_EQ(r.status, 0) << r.out;
    std::ifstream manifest(BUILD_DIR / "install_manifest.txt");
    std::stringstream text;
    text << manifest.rdbuf();
    return lines_of(text.str());
}

void expect_module_link(const fs::path& prefix)
{
    const fs::path link = prefix / MODULE_LINK;
    ASSERT_TRUE(fs::is_symlink(link)) << link;
    EXPECT_TRUE(fs::read_symlink(link).is_relative()) << "a relative link moves with the tree: " << fs::read_symlink(link);
    EXPECT_TRUE(fs::equivalent(link, prefix / "bin/marivell"));
}

TEST(Install, PrefixHoldsTheLayoutOnlyAndMovesWhole)
{
    TempDir work;
    // A prefix as a user might pick it, with a space in it.
    const fs::path prefix = work.path() / "my programs";
    const std::vector<std::string> manifest = install_into(prefix);

    std::set<std::string> listed;
    for (const auto& line : manifest) {
        EXPECT_EQ(line.rfind(prefix.string() + "/", 0), 0u) << "installed outside the prefix: " << line;
        listed.insert(fs::path(line).lexically_relative(prefix).string());
    }
    EXPECT_EQ(listed, LAYOUT);
    EXPECT_EQ(files_below(prefix), LAYOUT);
    expect_module_link(prefix);

    expect_capture_works(prefix / "bin/marivell", "installed program");
    expect_capture_works(prefix / MODULE_LINK, "through the module link");

    const fs::path moved = work.path() / "elsewhere" / "tree";
    fs::create_directories(moved.parent_path());
    fs::rename(prefix, moved);
    expect_capture_works(moved / "bin/marivell", "moved tree");
    expect_capture_works(moved / MODULE_LINK, "moved tree, through the module link");

    // Only the tree's own data folder serves: nothing outside the tree is
    // remembered from the build.
    fs::remove(moved / "share/marivell/plate.png");
    TempDir cwd;
    const Ran missing = run_program(moved / "bin/marivell", cwd.path(), CAPTURE_ARGS);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "plate.png not found beside the program\n");
}

TEST(Install, DestdirStagesTheWholeTree)
{
    TempDir stage;
    // The manifest names the files as the installed system will see them;
    // they are all in the stage, and nothing else is.
    const std::vector<std::string> manifest = install_into("/usr", stage.path().string());
    std::set<std::string> listed;
    for (const auto& line : manifest) {
        EXPECT_EQ(line.rfind("/usr/", 0), 0u) << "installed outside the prefix: " << line;
        listed.insert(fs::path(line).lexically_relative("/usr").string());
    }
    EXPECT_EQ(listed, LAYOUT);
    const fs::path root = stage.path() / "usr";
    EXPECT_EQ(files_below(stage.path()), [] {
        std::set<std::string> under_usr;
        for (const auto& f : LAYOUT) under_usr.insert("usr/" + f);
        return under_usr;
    }());
    expect_module_link(root);
    expect_capture_works(root / "bin/marivell", "staged tree");
}

// Reads the desktop entry's keys, each line "Key=value" below its one group.
std::map<std::string, std::string> desktop_entry(const fs::path& path)
{
    std::map<std::string, std::string> keys;
    std::ifstream in(path);
    std::string line;
    EXPECT_TRUE(std::getline(in, line) && line == "[Desktop Entry]") << path << " starts with " << line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        EXPECT_NE(eq, std::string::npos) << path << ": " << line;
        if (eq != std::string::npos) EXPECT_TRUE(keys.emplace(line.substr(0, eq), line.substr(eq + 1)).second) << line;
    }
    return keys;
}

// MATE's saver runs the entry's Exec line as it stands: it must name the
// module link where the tree is finally installed, which is not where a
// DESTDIR stage puts it.
void expect_desktop_entry(const fs::path& tree, const fs::path& prefix)
{
    const auto keys = desktop_entry(tree / "share/applications/screensavers/marivell.desktop");
    const std::string module = (prefix / MODULE_LINK).string();
    EXPECT_EQ(keys, (std::map<std::string, std::string>{{"Type", "Application"},
                                                         {"Name", "Marivell"},
                                                         {"Comment", "A goldfish swimming in a glass bowl"},
                                                         {"Exec", module + " --root"},
                                                         {"TryExec", module},
                                                         {"Terminal", "false"},
                                                         {"StartupNotify", "false"},
                                                         {"Categories", "Screensaver;"},
                                                         {"OnlyShowIn", "MATE;"}}));
}

TEST(Install, DesktopEntryNamesTheInstalledModule)
{
    TempDir work;
    const fs::path prefix = work.path() / "my programs";
    install_into(prefix);
    expect_desktop_entry(prefix, prefix);
    TempDir stage;
    install_into("/usr", stage.path().string());
    expect_desktop_entry(stage.path() / "usr", "/usr");
}

// The man page and the changelog are compressed as Debian wants them: at
// the highest level, with no name or time stored, so a rebuild is the same.
TEST(Install, CompressedDocumentsCarryNoNameOrTime)
{
    TempDir work;
    install_into(work.path());
    for (const char* doc : {"share/man/man6/marivell.6.gz", "share/doc/marivell/changelog.gz"}) {
        std::ifstream in(work.path() / doc, std::ios::binary);
        unsigned char header[10] = {};
        ASSERT_TRUE(in.read(reinterpret_cast<char*>(header), sizeof header)) << doc;
        EXPECT_EQ(header[0], 0x1f) << doc;
        EXPECT_EQ(header[1], 0x8b) << doc;
        EXPECT_EQ(header[3] & 0x08, 0) << doc << ": the file name is stored";
        EXPECT_EQ(header[4] | header[5] | header[6] | header[7], 0) << doc << ": a time is stored";
        EXPECT_EQ(header[8], 2) << doc << ": not compressed at the highest level";
    }
    EXPECT_EQ(sh("zcat " + quoted(work.path() / "share/man/man6/marivell.6.gz") + " | cmp - " +
                 quoted(SOURCE_DIR / "dist/marivell.6"))
                  .status,
              0);
}

// The package's paths, as an installed system sees them.
std::set<std::string> under_usr(const std::set<std::string>& paths)
{
    std::set<std::string> out;
    for (const auto& f : paths) out.insert("/usr/" + f);
    return out;
}
std::set<std::string> program_layout()
{
    std::set<std::string> paths;
    for (const auto& f : LAYOUT)
        if (!IMAGES.count(f)) paths.insert("/usr/" + f);
    return paths;
}
std::set<std::string> data_layout()
{
    std::set<std::string> paths = under_usr(IMAGES);
    for (const auto& f : under_usr(DATA_DOCS)) paths.insert(f);
    return paths;
}

// A copy of the tree as a clean checkout holds it: the files git tracks and
// the new ones it does not ignore, build folders left out. Empty where the
// source is not a git checkout.
bool copy_clean_tree(const fs::path& to, std::string* why)
{
    const Ran listed = sh("git -C " + quoted(SOURCE_DIR) + " ls-files -z --cached --others --exclude-standard");
    if (listed.status != 0) {
        *why = "the source folder is not a git checkout, so there is no clean tree to copy: " + listed.out;
        return false;
    }
    fs::create_directories(to);
    size_t begin = 0;
    for (size_t end; (end = listed.out.find('\0', begin)) != std::string::npos; begin = end + 1) {
        const fs::path rel = listed.out.substr(begin, end - begin);
        const fs::path from = SOURCE_DIR / rel;
        if (!fs::exists(fs::symlink_status(from))) continue;  // deleted, not yet committed
        fs::create_directories((to / rel).parent_path());
        fs::copy(from, to / rel, fs::copy_options::copy_symlinks);
    }
    return true;
}

// The name, mode and bytes of every file below `tree`, as one digest.
std::string tree_digest(const fs::path& tree)
{
    return trimmed(sh("cd " + quoted(tree) +
                      " && find . -type f -printf '%m %p\\0' | LC_ALL=C sort -z | tr '\\0' '\\n' | sha256sum && "
                      "find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum | sha256sum")
                       .out);
}

// Builds the source and binary packages as Debian's tools build them, with
// dpkg-buildpackage in a clean copy of the tree at `parent`/marivell, which
// leaves the packages in `parent`. No build flags come from the caller's
// environment: the packaging states them all. With a `file_date`, every file
// of the copy is dated so.
Ran build_packages(const fs::path& parent, const std::string& file_date = "")
{
    Ran r;
    fs::remove_all(parent);
    if (!copy_clean_tree(parent / "marivell", &r.out)) return r;
    if (!file_date.empty()) {
        r = sh("find " + quoted(parent / "marivell") + " -exec touch -h -d " + quoted(file_date) + " {} +");
        if (r.status != 0) return r;
    }
    return sh("cd " + quoted(parent / "marivell") +
              " && env -u CFLAGS -u CXXFLAGS -u LDFLAGS -u CPPFLAGS -u DEB_BUILD_OPTIONS -u SOURCE_DATE_EPOCH "
              "LC_ALL=C.UTF-8 dpkg-buildpackage -us -uc -j2");
}

// Why the packages cannot be built here, or empty where they can.
std::string missing_build_tools()
{
    if (sh("command -v dpkg-buildpackage").status != 0) return "dpkg-buildpackage is not installed (dpkg-dev)";
    const Ran deps = sh("cd " + quoted(SOURCE_DIR) + " && dpkg-checkbuilddeps");
    if (deps.status != 0)
        return "the packages' build dependencies are not installed (scripts/install-deps --tests): " + deps.out;
    return "";
}

// The packages as the README makes them, built once in a tree of their own
// beside the suite's and kept while the source stays the same, so that the
// package tests, each a process of its own, share one build; they take turns
// with it.
class Package : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        arch_ = trimmed(sh("dpkg --print-architecture").out);
#ifdef MARIVELL_SANITIZED
        skip_ = "the packages are built with Debian's flags whatever this build's are: the run without sanitizers "
                "checks them";
        return;
#endif
        skip_ = missing_build_tools();
        if (!skip_.empty()) return;
        const fs::path cache = BUILD_DIR / "package-test";
        out_dir_ = cache / "out";
        program_ = out_dir_ / "marivell" / ("obj-" + trimmed(sh("dpkg-architecture -qDEB_HOST_GNU_TYPE").out)) /
                   "marivell";
        // The digest of a fresh clean copy tells whether the kept build
        // still shows the source.
        const fs::path probe = cache / "probe";
        fs::remove_all(probe);
        if (!copy_clean_tree(probe, &built_.out)) {
            skip_ = built_.out;
            return;
        }
        const std::string digest = tree_digest(probe);
        fs::remove_all(probe);
        std::ifstream kept_file(cache / "tree-digest");
        const std::string kept(std::istreambuf_iterator<char>(kept_file), {});
        if (kept == digest && fs::exists(changes())) {
            built_.status = 0;
            return;
        }
        fs::remove(cache / "tree-digest");
        built_ = build_packages(out_dir_);
        if (built_.status == 0) std::ofstream(cache / "tree-digest") << digest;
    }
    void SetUp() override
    {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
        ASSERT_EQ(built_.status, 0) << "the packages were not made:\n" << built_.out;
        ASSERT_FALSE(arch_.empty());
        for (const fs::path& p : {deb(), data_deb(), dbgsym_deb(), changes(), dsc()})
            ASSERT_TRUE(fs::is_regular_file(p)) << "no " << p << " after:\n" << built_.out;
    }
    static fs::path deb() { return out_dir_ / ("marivell_1.0_" + arch_ + ".deb"); }
    static fs::path data_deb() { return out_dir_ / "marivell-data_1.0_all.deb"; }
    static fs::path dbgsym_deb() { return out_dir_ / ("marivell-dbgsym_1.0_" + arch_ + ".deb"); }
    static fs::path changes() { return out_dir_ / ("marivell_1.0_" + arch_ + ".changes"); }
    static fs::path dsc() { return out_dir_ / "marivell_1.0.dsc"; }

    // Non-folder entries of a package, each with its link target if any.
    static std::set<std::string> entries(const fs::path& package, std::set<std::string>* links = nullptr)
    {
        std::set<std::string> files;
        for (const auto& line : lines_of(sh("dpkg-deb -c " + quoted(package)).out)) {
            std::istringstream in(line);
            std::string mode, owner, size, date, time, path, arrow, target;
            in >> mode >> owner >> size >> date >> time >> path >> arrow >> target;
            if (mode[0] == 'd') continue;
            files.insert(path.substr(1));  // "./usr/..." to "/usr/..."
            if (links && mode[0] == 'l') links->insert(path.substr(1) + " -> " + target);
        }
        return files;
    }
    static std::string field(const fs::path& package, const std::string& names)
    {
        return sh("dpkg-deb -f " + quoted(package) + " " + names).out;
    }

    static fs::path out_dir_;
    static Ran built_;
    static std::string skip_;
    static fs::path program_;
    static std::string arch_;
};
fs::path Package::out_dir_;
Ran Package::built_;
std::string Package::skip_;
fs::path Package::program_;
std::string Package::arch_;

TEST_F(Package, ProgramAndImagesInTwoPackagesWithTheirDependencies)
{
    std::set<std::string> links;
    EXPECT_EQ(entries(deb(), &links), program_layout());
    EXPECT_EQ(links, std::set<std::string>{"/usr/libexec/xscreensaver/marivell -> ../../bin/marivell"});
    EXPECT_EQ(entries(data_deb()), data_layout());

    const std::string maintainer =
        trimmed(sh("sed -n 's/^Maintainer: //p' " + quoted(SOURCE_DIR / "debian/control")).out);
    ASSERT_FALSE(maintainer.empty());
    EXPECT_EQ(field(deb(), "Package Version Architecture Maintainer"),
              "Package: marivell\nVersion: 1.0\nArchitecture: " + arch_ + "\nMaintainer: " + maintainer + "\n");
    EXPECT_EQ(field(data_deb(), "Package Version Architecture Maintainer"),
              "Package: marivell-data\nVersion: 1.0\nArchitecture: all\nMaintainer: " + maintainer + "\n");
    EXPECT_EQ(trimmed(field(data_deb(), "Depends")), "") << "the images need nothing";

    // The program needs its own version of the images, and every library it
    // links to comes from a package it depends on, as dpkg-shlibdeps found them.
    const std::string depends = ", " + trimmed(field(deb(), "Depends")) + ",";
    EXPECT_NE(depends.find(", marivell-data (= 1.0),"), std::string::npos) << depends;
    const std::string multiarch = trimmed(sh("dpkg-architecture -qDEB_HOST_MULTIARCH").out);
    int libraries = 0;
    for (const auto& line : lines_of(sh("readelf -d " + quoted(program_)).out)) {
        const auto open = line.find("Shared library: [");
        if (open == std::string::npos) continue;
        const std::string lib = line.substr(open + 17, line.rfind(']') - open - 17);
        const std::string owner = sh("dpkg -S " + quoted("*/" + multiarch + "/" + lib)).out;
        const std::string package = owner.substr(0, owner.find(':'));
        ++libraries;
        EXPECT_TRUE(depends.find(", " + package + " ") != std::string::npos ||
                    depends.find(", " + package + ",") != std::string::npos)
            << lib << " comes from " << package << ", which is not in the dependencies: " << depends;
    }
    EXPECT_GE(libraries, 3) << "the program's libraries were not read";
}

// Lintian's report on every file a build made: the .changes names the source
// package (.dsc and tarball), the build information and the three binary
// packages. Empty when lintian finds nothing, not even a pedantic,
// informational or experimental note.
std::string lintian_tags(const fs::path& changes)
{
    const Ran lintian = sh("lintian --pedantic --display-info --display-experimental "
                           "--fail-on error,warning,info,pedantic,experimental " + quoted(changes));
    std::string tags;
    for (const auto& line : lines_of(lintian.out))
        if (line.find("running with root privileges") == std::string::npos) tags += line + "\n";
    if (lintian.status != 0 && tags.empty()) tags = "lintian failed with status " + std::to_string(lintian.status);
    return tags;
}

// The packages as Debian's archive checks them: no error and no warning,
// nor any of the pedantic or informational notes.
TEST_F(Package, LintianFindsNothing)
{
    EXPECT_EQ(lintian_tags(changes()), "") << "lintian reports";
    // The program as packaged: stripped, hardened, bound at start-up.
    TempDir root;
    ASSERT_EQ(sh("dpkg-deb -x " + quoted(deb()) + " " + quoted(root.path())).status, 0);
    const fs::path packaged = root.path() / "usr/bin/marivell";
    const std::string sections = sh("readelf -S -W " + quoted(packaged)).out;
    for (const char* section : {".symtab", ".comment", ".debug"})
        EXPECT_EQ(sections.find(section), std::string::npos) << section << " is still in the packaged program";
    const std::string dynamic = sh("readelf -d -W " + quoted(packaged)).out;
    EXPECT_NE(dynamic.find("BIND_NOW"), std::string::npos) << dynamic;
    EXPECT_NE(sh("readelf -l -W " + quoted(packaged)).out.find("GNU_RELRO"), std::string::npos);
    EXPECT_NE(sh("readelf --dyn-syms -W " + quoted(packaged)).out.find("_chk@"), std::string::npos)
        << "no fortified functions";
}

// The build ID that the linker wrote into an ELF file's notes.
std::string build_id(const fs::path& elf)
{
    const std::string notes = sh("readelf -n -W " + quoted(elf)).out;
    const auto at = notes.find("Build ID: ");
    return at == std::string::npos ? "" : trimmed(notes.substr(at + 10, notes.find('\n', at) - at - 10));
}

// The program is built with -g and shipped without it: dh_strip moves its
// debug information into marivell-dbgsym, under the program's build ID,
// where gdb and debuginfod look for it.
TEST_F(Package, DebugSymbolsMatchTheStrippedProgram)
{
    TempDir root;
    for (const fs::path& p : {deb(), dbgsym_deb()})
        ASSERT_EQ(sh("dpkg-deb -x " + quoted(p) + " " + quoted(root.path())).status, 0);
    const std::string id = build_id(root.path() / "usr/bin/marivell");
    ASSERT_EQ(id.size(), 40u) << "no build ID in the packaged program: " << id;
    const fs::path debug = root.path() / "usr/lib/debug/.build-id" / id.substr(0, 2) / (id.substr(2) + ".debug");
    ASSERT_TRUE(fs::is_regular_file(debug)) << "marivell-dbgsym has no " << debug;
    EXPECT_EQ(build_id(debug), id);
    const std::string sections = sh("readelf -S -W " + quoted(debug)).out;
    for (const char* section : {".debug_info", ".debug_line", ".symtab"})
        EXPECT_NE(sections.find(section), std::string::npos) << section << " is not in the debug symbols";
    EXPECT_EQ(trimmed(field(dbgsym_deb(), "Depends")), "marivell (= 1.0)");
    EXPECT_NE(entries(deb()).count("/usr/share/doc/marivell/copyright"), 0u);
}

// The AppStream metadata that the program's package installs is valid as
// software centres read it, with every pedantic note; the homepage and the
// screenshot are not fetched, as the test machine may be offline.
TEST_F(Package, AppStreamMetadataValidates)
{
    TempDir root;
    ASSERT_EQ(sh("dpkg-deb -x " + quoted(deb()) + " " + quoted(root.path())).status, 0);
    const fs::path metainfo = root.path() / "usr/share/metainfo/org.example.marivell.metainfo.xml";
    ASSERT_TRUE(fs::is_regular_file(metainfo));
    const Ran validated = sh("appstreamcli validate --pedantic --no-net " + quoted(metainfo));
    EXPECT_EQ(validated.status, 0) << validated.out;
    for (const char* note : {"\nE: ", "\nW: ", "\nI: ", "\nP: "})
        EXPECT_EQ(("\n" + validated.out).find(note), std::string::npos) << validated.out;
    EXPECT_NE(validated.out.find("Validation was successful.\n"), std::string::npos) << validated.out;
    const std::string provides =
        trimmed(sh("xmllint --xpath 'string(/component/provides/binary)' " + quoted(metainfo)).out);
    EXPECT_EQ(provides, "marivell");
    // The screenshot is the project's own picture, kept in dist/.
    const std::string image =
        trimmed(sh("xmllint --xpath 'string(//screenshot[@type=\"default\"]/image)' " + quoted(metainfo)).out);
    EXPECT_EQ(image.rfind("https://", 0), 0u) << image;
    EXPECT_TRUE(fs::is_regular_file(SOURCE_DIR / "dist" / fs::path(image).filename())) << image;
}

// The packages do not depend on where the tree is built, when, or on the
// times of its files: a second build from a clean copy elsewhere, its files
// dated otherwise, gives the same bytes, and lintian finds nothing in it
// either. As root only, to keep an ordinary user's run short: it builds the
// whole package once more.
TEST_F(Package, SameBytesFromAnotherFolder)
{
    if (geteuid() != 0) GTEST_SKIP() << "a second package build is made only in the root run (scripts/run-tests as root)";
    TempDir work;
    const fs::path parent = work.path() / "elsewhere" / "again";
    const Ran built = build_packages(parent, "2031-06-01 03:04:05");
    ASSERT_EQ(built.status, 0) << built.out;
    for (const fs::path& p : {deb(), data_deb(), dbgsym_deb(), dsc(), out_dir_ / "marivell_1.0.tar.xz"}) {
        const fs::path again = parent / p.filename();
        ASSERT_TRUE(fs::is_regular_file(again)) << again;
        EXPECT_EQ(sh("cmp " + quoted(p) + " " + quoted(again)).out, "") << p.filename() << " differs";
    }
    EXPECT_EQ(lintian_tags(parent / changes().filename()), "") << "lintian reports";
}

TEST_F(Package, UnpackedTreeRuns)
{
    TempDir root;
    for (const fs::path& p : {deb(), data_deb()}) {
        const Ran unpacked = sh("dpkg-deb -x " + quoted(p) + " " + quoted(root.path()));
        ASSERT_EQ(unpacked.status, 0) << unpacked.out;
    }
    expect_capture_works(root.path() / "usr/bin/marivell", "unpacked packages", program_);
    expect_capture_works(root.path() / "usr" / MODULE_LINK, "unpacked packages, through the module link", program_);
}

// Installs the packages into this very system with apt, uses them, and
// purges them again. Only as root, and only where no marivell is installed
// already.
TEST_F(Package, InstallsAndPurgesWithApt)
{
    if (geteuid() != 0) GTEST_SKIP() << "installing the package into the system needs root: run the tests as root";
    // Two test runs on one machine take turns with the system's packages.
    const int lock = open("/run/lock/marivell-package-test.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    struct Unlock {
        int fd;
        ~Unlock() { close(fd); }
    } unlock{lock};

    for (const char* name : {"marivell", "marivell-data"})
        if (sh(std::string("dpkg-query -W -f='${Status}' ") + name).out.find("installed") != std::string::npos)
            GTEST_SKIP() << "a " << name << " is installed on this system already; it is left alone";
    if (fs::exists("/usr/bin/marivell")) GTEST_SKIP() << "a marivell is installed on this system already";

    std::set<std::string> dirs_before;
    for (const fs::path& p : {deb(), data_deb()})
        for (const auto& line : lines_of(sh("dpkg-deb -c " + quoted(p)).out)) {
            const std::string path = line.substr(line.find("./") + 1);
            if (line[0] == 'd' && fs::exists(path)) dirs_before.insert(path);
        }

    const std::string apt = "DEBIAN_FRONTEND=noninteractive apt-get -y -o DPkg::Lock::Timeout=300 ";
    struct Purge {
        std::string apt;
        bool armed = true;
        ~Purge()
        {
            if (armed) sh(apt + "purge marivell marivell-data");
        }
    } purge{apt};
    const Ran installed = sh(apt + "install " + quoted(deb()) + " " + quoted(data_deb()));
    ASSERT_EQ(installed.status, 0) << installed.out;

    TempDir cwd;
    const Ran version = run_program("/usr/bin/marivell", cwd.path(), "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "Marivell 1.0 \xE2\x80\x94 Quenlow\n");
    expect_capture_works("/usr/bin/marivell", "installed package", program_);
    expect_capture_works("/usr/libexec/xscreensaver/marivell", "installed package, as the XScreenSaver module", program_);
    EXPECT_EQ(sh("man -w 6 marivell").out, "/usr/share/man/man6/marivell.6.gz\n");
    expect_desktop_entry("/usr", "/usr");
    // The package's own test, as autopkgtest runs it, on the installed package.
    TempDir autopkgtest_tmp;
    const Ran packaged_test = sh("AUTOPKGTEST_TMP=" + quoted(autopkgtest_tmp.path()) + " " +
                                 quoted(SOURCE_DIR / "debian/tests/capture-frames"));
    EXPECT_EQ(packaged_test.status, 0) << packaged_test.out;
    EXPECT_EQ(packaged_test.out, "six frames of 320x180\n");

    purge.armed = false;
    const Ran purged = sh(apt + "purge marivell marivell-data");
    ASSERT_EQ(purged.status, 0) << purged.out;
    for (const char* name : {"marivell", "marivell-data"})
        EXPECT_EQ(sh(std::string("dpkg-query -W -f='${Status}' ") + name).out.find("ok installed"), std::string::npos)
            << name;
    for (const auto& layout : {program_layout(), data_layout()})
        for (const auto& path : layout) EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path << " left";
    for (const fs::path& p : {deb(), data_deb()})
        for (const auto& line : lines_of(sh("dpkg-deb -c " + quoted(p)).out)) {
            const std::string path = line.substr(line.find("./") + 1);
            if (line[0] == 'd' && !dirs_before.count(path)) EXPECT_FALSE(fs::exists(path)) << path << " left";
        }
}

TEST(ManPage, RendersWithoutWarningsAndNamesEveryInterface)
{
    const fs::path page = SOURCE_DIR / "dist/marivell.6";
    const Ran groff = sh("groff -man -ww -z " + quoted(page));
    EXPECT_EQ(groff.status, 0);
    EXPECT_EQ(groff.out, "") << "groff warns";
    const Ran man_warnings = sh("LC_ALL=C.UTF-8 man --warnings -l " + quoted(page) + " 2>&1 >/dev/null");
    EXPECT_EQ(man_warnings.status, 0);
    EXPECT_EQ(man_warnings.out, "") << "man warns";

    // Wide enough that no line is broken, so every name reads whole.
    const std::string text = sh("LC_ALL=C.UTF-8 MANWIDTH=1000 man -l " + quoted(page)).out;
    for (const char* name :
         {"--windowed", "--version", "--capture", "--root", "-root", "--window-id", "-window-id",
          "XSCREENSAVER_WINDOW", "SDL_VIDEODRIVER", "frame_2s.png", "frame_28s.png", "1280x720",
          "plate.png not found beside the program", "<folder of the program>/../share/marivell",
          "SIGTERM", "EXIT STATUS", "ENVIRONMENT", "FILES", "EXIT RULES", "--help", "-h", "-display", "--display",
          "marivell.desktop", "mate-screensaver", "marivell-data", "WAYLAND AND X11", "WAYLAND_DISPLAY", "--wallpaper",
          "swaylock-plugin", "--idle", "IDLE MODE", "org.gnome.Mutter.IdleMonitor", "ext_idle_notifier_v1",
          "org_kde_kwin_idle", "~/.config/autostart/marivell.desktop", "Exec=marivell --idle 300"})
        EXPECT_NE(text.find(name), std::string::npos) << name << " is not in the man page";
}

TEST(ModuleDescription, NamesTheProgramAndHostsItWithRoot)
{
    const fs::path xml = SOURCE_DIR / "dist/marivell.xml";
    const auto xpath = [&](const std::string& expr) {
        return trimmed(sh("xmllint --xpath " + quoted("string(" + expr + ")") + " " + quoted(xml)).out);
    };
    EXPECT_EQ(sh("xmllint --noout " + quoted(xml)).out, "") << "not well-formed";
    EXPECT_EQ(xpath("/screensaver/@name"), "marivell");
    EXPECT_EQ(xpath("/screensaver/@_label"), "Marivell");
    EXPECT_EQ(xpath("count(/screensaver/command)"), "1");
    EXPECT_EQ(xpath("/screensaver/command/@arg"), "--root");
    EXPECT_NE(xpath("/screensaver/_description").find("goldfish"), std::string::npos);
}

}  // namespace

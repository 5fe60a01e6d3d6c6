// A fresh directory per test, removed with everything in it afterwards.
#ifndef QUAYPORT_TESTS_HOST_TEMP_DIR_H_
#define QUAYPORT_TESTS_HOST_TEMP_DIR_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quayhost {

class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quayhost-test-XXXXXX")
            .string();
    // mkdtemp writes the final name over the X's, so it needs a writable buffer, and the copy
    // lacks the closing NUL until it is added.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // path_ stays empty on failure, which the destructor checks before removing anything.
    if (mkdtemp(buffer.data())) path_ = buffer.data();
    EXPECT_FALSE(path_.empty()) << "cannot make a temporary directory";
  }
  ~TempDir() {
    // Takes the error code so that a failed removal does not throw out of a destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the directory while the other object still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

  void write(const std::string& name, const std::string& content) const {
    // The stream closes at the end of the statement, so the content can be read right after.
    // Binary mode keeps line endings as given.
    std::ofstream(file(name), std::ios::binary) << content;
  }
  // A missing file reads as an empty string.
  std::string read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The order is unspecified; sort before comparing several names.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      found.push_back(entry.path().filename().string());
    }
    return found;
  }

 private:
  std::string path_;
};

}  // namespace quayhost

#endif  // QUAYPORT_TESTS_HOST_TEMP_DIR_H_

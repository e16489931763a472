#pragma once
// Helpers for tests that touch the environment and the file system. They work
// natively and in the Windows build (under Wine).
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <system_error>

namespace dptest {

namespace fs = std::filesystem;

inline void setEnv(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

// Under Windows an empty value removes the variable.
inline void unsetEnv(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

inline std::optional<std::string> getEnv(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

// A fresh, empty folder under the temporary folder.
inline fs::path makeTempDir(const std::string& tag = "dp-test") {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  auto base = fs::temp_directory_path();
  for (;;) {
    std::ostringstream name;
    name << tag << '-' << rd() << '-' << counter++;
    fs::path p = base / name.str();
    std::error_code ec;
    if (fs::create_directory(p, ec)) return p;
  }
}

inline std::string readFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void writeFile(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << bytes;
}

// Points LOCALAPPDATA at a fresh temporary folder for the life of the object,
// then puts the previous value back and removes the folder.
// Sets (or, with nullopt, unsets) one variable for the life of the object.
class ScopedVar {
 public:
  ScopedVar(const char* name, std::optional<std::string> value) : name_(name), old_(getEnv(name)) {
    put(value);
  }
  ~ScopedVar() { put(old_); }
  ScopedVar(const ScopedVar&) = delete;
  ScopedVar& operator=(const ScopedVar&) = delete;

 private:
  void put(const std::optional<std::string>& v) {
    if (v)
      setEnv(name_, *v);
    else
      unsetEnv(name_);
  }
  const char* name_;
  std::optional<std::string> old_;
};

class ScopedLocalAppData {
 public:
  ScopedLocalAppData() : old_(getEnv("LOCALAPPDATA")), dir_(makeTempDir()) { setEnv("LOCALAPPDATA", utf8(dir_)); }
  ~ScopedLocalAppData() {
    if (old_)
      setEnv("LOCALAPPDATA", *old_);
    else
      unsetEnv("LOCALAPPDATA");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  ScopedLocalAppData(const ScopedLocalAppData&) = delete;
  ScopedLocalAppData& operator=(const ScopedLocalAppData&) = delete;

  const fs::path& dir() const { return dir_; }
  fs::path file(const std::string& name) const { return dir_ / name; }

  static std::string utf8(const fs::path& p) {
    auto u = p.u8string();
    return std::string(u.begin(), u.end());
  }

 private:
  std::optional<std::string> old_;
  fs::path dir_;
};

}  // namespace dptest

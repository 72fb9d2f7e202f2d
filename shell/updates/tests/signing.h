#pragma once
// Keys and signatures made at test time with the minisign tool (never committed).

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/testing/temp_dir.h"

namespace nurvo::updates::testing {

inline bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string base64_of_file(const std::filesystem::path& path) {
    const auto out = path.string() + ".b64";
    const std::string command = "base64 -w0 '" + path.string() + "' > '" + out + "'";
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    return nurvo::testing::read_file(out);
}

// A key pair named `name` in `dir`: "{name}.pub" and "{name}.key".
class SigningKey {
  public:
    SigningKey(std::filesystem::path dir, std::string name)
        : pub_(dir / (name + ".pub")), key_(dir / (name + ".key")) {
        made_ = run("minisign -G -W -f -p '" + pub_.string() + "' -s '" + key_.string() + "'");
    }
    bool made() const noexcept { return made_; }
    const std::filesystem::path& public_key_path() const noexcept { return pub_; }
    // The key as the program carries it: base64 of the public-key file.
    std::string public_key_text() const { return base64_of_file(pub_); }

    // Signs `file` into "{file}.minisig" with `trusted_comment`; returns the signature file's
    // base64 text, or nothing when minisign failed.
    std::string sign(const std::filesystem::path& file, const std::string& trusted_comment,
                     bool legacy = false) const {
        const auto sig = file.string() + ".minisig";
        std::filesystem::remove(sig);
        if (!run("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + key_.string() +
                 "' -t '" + trusted_comment + "' -x '" + sig + "' -m '" + file.string() + "'")) {
            return {};
        }
        return base64_of_file(sig);
    }

  private:
    std::filesystem::path pub_;
    std::filesystem::path key_;
    bool made_ = false;
};

}  // namespace nurvo::updates::testing

// The Windows side of the start under Wine: the instance mutex, and the system description
// against what Wine's own reg.exe reads from the registry.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>

#include "shell/instance.h"
#include "shell/os_description.h"

namespace nurvo::startup {
namespace {

// The data of one value as `reg query` prints it: "    NAME    TYPE    DATA".
std::optional<std::string> reg_value(const std::string& name, std::string* type = nullptr) {
    const std::string command =
        "reg query \"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\" /v " + name;
    FILE* pipe = ::_popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
        output += buffer;
    }
    ::_pclose(pipe);
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string first;
        std::string kind;
        words >> first >> kind;
        if (first == name) {
            std::string data;
            std::getline(words >> std::ws, data);
            while (!data.empty() && (data.back() == '\r' || data.back() == ' ')) {
                data.pop_back();
            }
            if (type != nullptr) {
                *type = kind;
            }
            return data;
        }
    }
    return std::nullopt;
}

TEST(WinInstance, TheMutexIsOwnedOnceAndASecondTakeIsRefused) {
    // Each take either owns the mutex (true) or finds it taken (false), never an error.
    for (const bool expected : {true, false, false}) {
        const Result<bool> owned = acquire_instance_lock();
        ASSERT_TRUE(owned.has_value()) << owned.error().message;
        EXPECT_EQ(*owned, expected);
    }
}

TEST(WinOsDescription, TheFactsAreTheRegistrysAsRegReadsThem) {
    const std::optional<std::string> build = reg_value("CurrentBuild");
    ASSERT_TRUE(build.has_value()) << "reg.exe did not answer";
    const std::string display = reg_value("DisplayVersion").value_or("");
    std::string ubr_type;
    const std::optional<std::string> ubr_text = reg_value("UBR", &ubr_type);
    std::optional<std::uint32_t> ubr;
    if (ubr_text && ubr_type == "REG_DWORD") {
        ubr = static_cast<std::uint32_t>(std::stoul(*ubr_text, nullptr, 16));
    }
    const OsFacts facts = read_os_facts();
    EXPECT_EQ(facts.build, *build);
    EXPECT_EQ(facts.display_version, display);
    EXPECT_EQ(facts.update, ubr);
    EXPECT_EQ(facts.name, windows_name(*build));
    EXPECT_EQ(os_description(),
              format_os_description(OsFacts{windows_name(*build), display, *build, ubr}));
    EXPECT_TRUE(os_description().starts_with("Windows")) << os_description();
}

}  // namespace
}  // namespace nurvo::startup

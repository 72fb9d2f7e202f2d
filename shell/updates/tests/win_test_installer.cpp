// A stand-in installer for the install test under Wine: writes the arguments it was started with
// to the file NURVO_TEST_INSTALLER_RECORD names, then ends.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* record = std::getenv("NURVO_TEST_INSTALLER_RECORD");
    if (record == nullptr) {
        return 2;
    }
    std::string line;
    for (int i = 1; i < argc; ++i) {
        line += (i > 1 ? " " : "") + std::string(argv[i]);
    }
    std::FILE* file = std::fopen(record, "wb");
    if (file == nullptr) {
        return 3;
    }
    std::fputs(line.c_str(), file);
    std::fclose(file);
    return 0;
}

// A program for cmake/wine-run's own test that imports needed_library: copied alone into a
// folder, Wine cannot load it, and only Wine's own error lines say why.
extern "C" __declspec(dllimport) int needed_library_answer();

int main() {
    return needed_library_answer() == 42 ? 0 : 1;
}

// A library for cmake/wine-run's own test: the program that imports it cannot start without it.
extern "C" __declspec(dllexport) int needed_library_answer();

extern "C" __declspec(dllexport) int needed_library_answer() {
    return 42;
}

// Makes the one deliberate fault named on its command line, so that a test can see the
// sanitizers are really built into this build: if their flags were lost, the fault
// would pass unreported and the test would fail.
#include <climits>
#include <cstddef>
#include <string_view>

int main(int argc, char** argv) {
    const std::string_view fault = argc > 1 ? argv[1] : "";
    if (fault == "heap-overflow") {
        // volatile, so the compiler cannot see the fault coming and drop it.
        volatile std::size_t size = 8;
        char* block = new char[size];
        volatile std::size_t past = size;
        block[past] = 1;
        delete[] block;
        return 0;
    }
    if (fault == "signed-overflow") {
        volatile int largest = INT_MAX;
        const int sum = largest + 1;
        return sum == INT_MIN ? 0 : 3;
    }
    return 2;
}

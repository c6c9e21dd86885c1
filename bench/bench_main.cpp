// The benchmark driver: every file of bench/ registers its benchmarks and its call counts;
// this runs them side by side and prints the tables.
#include "bench_support.h"

int main(int argc, char** argv) { return bench::RunAll(argc, argv); }

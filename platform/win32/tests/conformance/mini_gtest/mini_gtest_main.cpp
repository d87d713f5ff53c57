// Entry point of the conformance tests when they are built with the minimal test interface.
#include <gtest/gtest.h>

int main() { return ::testing::RunAllTests(); }

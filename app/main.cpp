/*
 * Program entry point: runs the application, then exits with status zero.
 */
#include "lib.hpp"

int main() {
    quorvane::run();
    return 0;
}

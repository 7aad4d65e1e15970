/*
 * Entry point: hands argc and argv to VTNApplication::exec and returns its exit code.
 */
#include "vtnapplication.h"

int main(int argc, char* argv[])
{
    return VTNApplication::exec(argc, argv);
}

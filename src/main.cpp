#include "app/run.hpp"

int main(int argc, char** argv) { return tovra::app::run(argc, argv); }

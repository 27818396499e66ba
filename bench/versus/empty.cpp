// The baseline of kora's start-up: an empty C++ program, built with the same
// compiler and flags.
int main() {}

// A program with resources, as the journal player is.
int main() { return 0; }

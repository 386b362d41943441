// The journal player.  Until playback is built it only starts and ends.
int main() { return 0; }

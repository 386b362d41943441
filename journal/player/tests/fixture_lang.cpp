// A resource library for the player's tests.
int player_fixture_lang_anchor = 0;

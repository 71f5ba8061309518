/* Corpus input with no enum: a class, string literals, a define. */
class C { function f() { return "text\n" + @"verbatim"; } }
#define X 1

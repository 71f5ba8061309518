/* Corpus enums with declared underlying types, hex, octal, implicit values. */
enum E : uint32_t { A = 0x9FEEACE1, B = 0x7FFFFFFF, C, D = 0xFFFFFFFF, E, };
enum F : unsigned int { G = 1, H = 010 };

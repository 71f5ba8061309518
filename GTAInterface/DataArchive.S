/* The built-in data archive, embedded byte for byte. */
    .section .rodata
    .global lumen_data_archive_begin
    .global lumen_data_archive_end
    .balign 16
lumen_data_archive_begin:
    .incbin DATA_ARCHIVE_PATH
lumen_data_archive_end:
    .byte 0
    .section .note.GNU-stack,"",@progbits

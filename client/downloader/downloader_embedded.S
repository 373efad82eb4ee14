/* The downloader program's bytes, carried inside the launcher. */
  .section .rodata
  .balign 16
  .globl zp_embedded_downloader_begin
  .hidden zp_embedded_downloader_begin
zp_embedded_downloader_begin:
  .incbin ZP_EMBEDDED_DOWNLOADER_FILE
  .globl zp_embedded_downloader_end
  .hidden zp_embedded_downloader_end
zp_embedded_downloader_end:
  .byte 0
  .section .note.GNU-stack,"",@progbits

/* The C library's table of thread-specific keys (16 KiB of zeros that a single-threaded run never writes) after
 * the rest of .bss, so that the small variables start-up writes share fewer pages. */
SECTIONS
{
  .bss.untouched (NOLOAD) : { *libc.a:pthread_keys.o(.bss .bss.*) }
}
INSERT AFTER .bss;

/* The settings note after the relocations that start-up reads, so that those share the file's first pages with its
 * headers instead of lying past the note's 64 KiB. The note stays among the first bytes of the file, in the first
 * load segment. */
SECTIONS
{
  .note.brimwarn : { KEEP(*(.note.brimwarn)) }
}
INSERT AFTER .rela.plt;

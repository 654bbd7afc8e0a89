/* A page of its own at kArenaLimit (src/platform/arena/arena.h), past the rest of the program's
   image. The kernel starts the C heap (the program break) at a random place up to 1 GB past the
   image's last page: past this one, the heap never lands in the range the arena reserves. */
SECTIONS
{
  .fg_heap_floor 0x7F800000 : { KEEP(*(.fg_heap_floor)) }
}
INSERT AFTER .bss;

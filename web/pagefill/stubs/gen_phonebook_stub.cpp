// Stand-ins for the address book and groups generators not built yet: they print nothing.
// Building a generator means deleting its line here; one defined both here and for real
// fails the link.
#include "web/pagefill/generators.h"

#define PAGE_GENERATOR_STUB(name) \
    void name(int, char**) {}

PAGE_GENERATOR_STUB(gen_phone_book)
PAGE_GENERATOR_STUB(gen_phone_book_name)
PAGE_GENERATOR_STUB(gen_phone_book_edit)
PAGE_GENERATOR_STUB(gen_group_list)
PAGE_GENERATOR_STUB(gen_group)
PAGE_GENERATOR_STUB(gen_phone_book_list)
PAGE_GENERATOR_STUB(gen_phone_book_display)
PAGE_GENERATOR_STUB(gen_phone_book_display_add)
PAGE_GENERATOR_STUB(gen_phone_book_display_authusr)
PAGE_GENERATOR_STUB(gen_group_display)

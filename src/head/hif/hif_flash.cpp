// Head programming mode, in its least form: no loader is driven yet, so the
// mode ends at once and the datalink brings the head up again.

#include "head/hif/hif.h"

void HIFFLASH_Program() {}

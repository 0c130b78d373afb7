// The console half of the motion servers: the console context as client
// data, and the completion of a console command by the server's answer.

#include "plot/msv/msv.h"

void* MSV_ConsoleData(MopCmdContext context) {
    return reinterpret_cast<void*>(static_cast<uword>(context));
}

MopCmdContext MSV_ConsoleContext(void* data) {
    return static_cast<MopCmdContext>(reinterpret_cast<uword>(data));
}

s32 MSV_ConsoleArg(const char* name) {
    uword value = 0;
    MOP_ArgGet(name, &value);
    return static_cast<s32>(static_cast<u32>(value));
}

u16 MSV_ConsoleComplete(MsgRecord* msg, void* data, u16 unexpected) {
    u16 type = 0;
    MSG_TypeGet(msg, &type);
    u16 code = unexpected;
    if (type == MSG_TYPE_STATE) {
        u16 state = 0;
        MSG_StateGet(msg, &state);
        if (state == 1)
            code = 0;
    } else if (type == MSG_TYPE_ERROR) {
        code = MSG_ErrorMessageToError(msg);
    }
    MSG_Release(msg);
    MOP_CommandComplete(MSV_ConsoleContext(data), code);
    return 0;
}

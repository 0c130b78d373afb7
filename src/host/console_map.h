// Byte mapping of the console input: turns what standard input delivers into the characters the
// firmware's line editor expects. Private to the host port's console.
#pragma once

#include <string>

#include "host/types.h"

struct ConsoleInputMapper {
    enum class Source {
        Terminal, // raw terminal: Enter gives CR, Backspace gives DEL, keys send escape sequences
        Pipe,     // file or pipe: lines end in LF or CR LF
    };

    enum class State { Normal, Esc, Csi, Ss3, AfterCr };

    static constexpr u8 ESC = 0x1B;
    static constexpr u8 CR = 0x0D;
    static constexpr u8 LF = 0x0A;
    static constexpr u8 BS = 0x08;
    static constexpr u8 DEL = 0x7F;

    Source source;
    State state = State::Normal;
    bool raw = false; // every byte passes unchanged: a handler reads the console raw

    explicit ConsoleInputMapper(Source s) : source(s) {}

    // True while a lone Esc may still turn out to start a key sequence: the reader waits a short
    // while for the next byte and calls Idle() if none comes.
    bool EscPending() const { return state == State::Esc; }

    // Turns raw passing on or off. A lone Esc still waiting for the rest of a key sequence was
    // read before the switch: it was the Esc key itself and goes out first. A key sequence or a
    // CR LF that the switch cuts ends there; the bytes after the switch follow the new mode.
    void RawSet(bool on, std::string& out) {
        if (on == raw)
            return;
        Idle(out);
        state = State::Normal;
        raw = on;
    }

    // Feeds one input byte; appends the characters it gives (none, one or two) to out.
    void Feed(u8 b, std::string& out) {
        if (raw) {
            out += char(b);
            return;
        }
        if (source == Source::Pipe) {
            // CR, LF and CR LF each end one line with a single CR.
            const bool after_cr = state == State::AfterCr;
            state = b == CR ? State::AfterCr : State::Normal;
            if (b == LF) {
                if (!after_cr)
                    out += char(CR);
                return;
            }
            out += char(b);
            return;
        }
        switch (state) {
        case State::Esc:
            if (b == '[') {
                state = State::Csi;
                return;
            }
            if (b == 'O') {
                state = State::Ss3;
                return;
            }
            // Not a key sequence: the Esc was a key of its own.
            out += char(ESC);
            state = State::Normal;
            break;
        case State::Csi:
            if (b >= 0x20 && b <= 0x3F)
                return; // parameter and intermediate bytes
            state = State::Normal;
            if (b >= 0x40 && b <= 0x7E)
                return; // final byte: the whole sequence is dropped
            break;      // a control byte cuts the sequence short and counts on its own
        case State::Ss3:
            state = State::Normal;
            return;
        default:
            break;
        }
        if (b == ESC)
            state = State::Esc;
        else if (b == DEL)
            out += char(BS);
        else
            out += char(b);
    }

    // No byte followed within the Esc wait: a pending Esc was the Esc key itself.
    void Idle(std::string& out) {
        if (state == State::Esc) {
            out += char(ESC);
            state = State::Normal;
        }
    }
};

/*
 * Only plain values go in and out here, so these rules need no window or OLE object to run.
 */
#include "ui/drop_rules.h"

namespace ui {

DropEffect dragEffect(bool ctrl, bool shift, unsigned long allowed) {
    auto allows = [allowed](DropEffect effect) { return (allowed & effect) != 0; };
    // Both keys ask for link, which is never given.
    if (ctrl && shift) return kEffectNone;
    if (ctrl) return allows(kEffectCopy) ? kEffectCopy : kEffectNone;
    if (shift) return allows(kEffectMove) ? kEffectMove : kEffectNone;
    // With no key, the first allowed effect wins: if copy and move are allowed (3), copy; if only
    // link is allowed (4), link.
    for (DropEffect effect : {kEffectCopy, kEffectMove, kEffectLink}) {
        if (allows(effect)) return effect;
    }
    return kEffectNone;
}

DropEffect reportedDropEffect(DropEffect taken) { return taken == kEffectMove ? kEffectNone : taken; }

std::string dropText(const std::vector<std::string>& paths) {
    if (paths.size() == 1) return paths.front();
    std::string text;
    for (const std::string& path : paths) {
        text += path;
        // Each path is followed by CR LF, the last one too; an empty list gives empty text.
        text += "\r\n";
    }
    return text;
}

}  // namespace ui

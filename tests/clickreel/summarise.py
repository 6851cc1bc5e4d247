"""Summary of an interactive movie as an independent parser reads it: the
header, per frame the actions of its DOACTION tags and whether both button
depths are on the display list when it shows, per DEFINEBUTTON2 its
record states and its conditions with their actions, and per sprite (the
autoplay ticker) the actions of each of its frames and where it is placed.
One fact a line."""
import sys

from yaswfp import swfparser


def action_text(a):
    if a.name == 'ActionPush':
        return 'Push %r' % (a.String if a.Type == 0 else a.Float)
    if a.name == 'ActionIf':
        return 'If %d' % a.BranchOffset
    raw = getattr(a, 'raw_payload', None)
    if a.name == 'ActionSetTarget':
        return 'SetTarget %r' % (raw or b'').rstrip(b'\0').decode()
    if raw is not None and len(raw) == 2:  # GotoFrame, Jump: a U16
        return '%s %d' % (a.name, int.from_bytes(raw, 'little', signed=a.name == 'ActionJump'))
    return a.name


def main(path):
    swf = swfparser.parsefile(path)
    h = swf.header
    print('header %s version=%d rate=%d frames=%d' % (h.Signature, h.Version, h.FrameRate, h.FrameCount))
    buttons = {}   # button id -> depth it is placed on
    sprites = set()
    on_stage = {}  # depth -> character id
    frame, actions = 1, []
    for tag in swf.tags:
        if tag.name == 'DefineButton2':
            states = ','.join('%d:%d' % (r.CharacterId, r.ButtonStateUp | r.ButtonStateOver << 1 |
                                         r.ButtonStateDown << 2 | r.ButtonStateHitTest << 3)
                              for r in tag.Characters)
            print('button %d records %s' % (tag.ButtonId, states))
            for c in tag.Actions:
                print('button %d key=%d release=%d: %s' % (
                    tag.ButtonId, c.CondKeyPress, c.CondOverDownToOverUp,
                    '; '.join(action_text(a) for a in c.Actions)))
            buttons[tag.ButtonId] = None
        elif tag.name == 'DefineSprite':
            sprites.add(tag.CharacterID)
            inner, n = [], 1
            for t in tag.ControlTags:
                if t.name == 'DoAction':
                    inner += [action_text(a) for a in t.Actions]
                elif t.name == 'ShowFrame':
                    print('sprite %d frame %d actions [%s]' % (tag.CharacterID, n, ', '.join(inner)))
                    inner, n = [], n + 1
        elif tag.name == 'PlaceObject2':
            if tag.PlaceFlagHasCharacter:
                on_stage[tag.Depth] = tag.CharacterId
                if tag.CharacterId in sprites:
                    print('place sprite %d depth %d' % (tag.CharacterId, tag.Depth))
                if tag.CharacterId in buttons:
                    print('place %d depth %d at %d,%d' % (tag.CharacterId, tag.Depth,
                                                          tag.Matrix.TranslateX, tag.Matrix.TranslateY))
        elif tag.name in ('RemoveObject', 'RemoveObject2'):
            on_stage.pop(tag.Depth, None)
        elif tag.name == 'DoAction':
            actions += [action_text(a) for a in tag.Actions]
        elif tag.name == 'ShowFrame':
            shown = sorted(b for b in on_stage.values() if b in buttons)
            print('frame %d actions [%s] buttons %s' % (frame, ', '.join(actions), shown))
            frame, actions = frame + 1, []


if __name__ == '__main__':
    main(sys.argv[1])

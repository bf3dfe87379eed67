// Reference grapheme segmentation for test_emoji: reads a JSON array of
// strings (file named by the first argument) and prints, for each string, the
// list of its grapheme clusters by Intl.Segmenter as [start, end, emoji] in
// UTF-16 units, where emoji is 1 when the cluster is an RGI emoji, taking a
// form without its U+FE0F selectors (as typed) to be the same emoji.
'use strict';
const fs = require('fs');

const rgi = /^\p{RGI_Emoji}$/v;
const presentation = /^\p{Emoji_Presentation}$/u;
const emojiChar = /^\p{Emoji}$/u;
const modifier = /^\p{Emoji_Modifier}$/u;

// Puts U+FE0F after every code point that has text presentation by default,
// except before a skin-tone modifier: the fully-qualified form (UTS #51).
function qualify(s) {
  const cps = [...s.replace(/\uFE0F/g, '')];
  let out = '';
  for (let i = 0; i < cps.length; ++i) {
    out += cps[i];
    const next = cps[i + 1];
    if (emojiChar.test(cps[i]) && !presentation.test(cps[i]) && !(next && modifier.test(next)))
      out += '\uFE0F';
  }
  return out;
}

function isEmoji(seg) {
  return rgi.test(seg) || rgi.test(qualify(seg));
}

const texts = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const seg = new Intl.Segmenter('ru', { granularity: 'grapheme' });
const out = texts.map((t) => {
  const list = [];
  for (const s of seg.segment(t))
    list.push([s.index, s.index + s.segment.length, isEmoji(s.segment) ? 1 : 0]);
  return list;
});
process.stdout.write(JSON.stringify(out));

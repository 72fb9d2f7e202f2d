# Python's str.lower() as the outside oracle: reads UTF-8 texts separated by line feeds from
# argv[1] and writes each lowered, in the same form, to argv[2]. A text holding a scalar that
# this Python's Unicode database does not assign is written as "?" (the tables may be newer).
import sys
import unicodedata

with open(sys.argv[1], encoding="utf-8", newline="") as file:
    texts = file.read().split("\n")
out = []
for text in texts:
    if any(unicodedata.category(c) == "Cn" for c in text):
        out.append("?")
    else:
        out.append(text.lower())
with open(sys.argv[2], "w", encoding="utf-8", newline="") as file:
    file.write("\n".join(out))
print("ok")

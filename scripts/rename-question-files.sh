#!/usr/bin/env bash
# Gives the question and answer files of yoq the extension ".yoq", so that a reader knows at a
# glance which program reads them: renames every tracked "*.qna" file (git mv) and rewrites
# ".qna" to ".yoq" in every tracked text file that names one (tests, benchmarks, scripts,
# documents). yoq itself reads a question file of any name. Running it again on a tree that has
# been renamed changes nothing, so it can follow a merge that brought new "*.qna" files.
set -euo pipefail
cd "$(dirname "$0")/.."
self=scripts/rename-question-files.sh

git ls-files -z -- '*.qna' | while IFS= read -r -d '' old; do
  git mv -- "$old" "${old%.qna}.yoq"
done
# Text files only (-I): a fuzz corpus entry may hold those bytes by chance.
git grep -I -l -z -e '\.qna' -- . ":(exclude)$self" | xargs -0 -r sed -i -E 's/\.qna\b/.yoq/g'

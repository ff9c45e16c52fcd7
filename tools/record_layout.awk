# Reads `readelf --debug-dump=info` and prints, for every definition of the
# structure named by -v record=NAME, its byte size and each member's offset
# and type, one line each:
#   NAME size 39
#   NAME.id offset 0 type unsigned int size 4
# Types are resolved through typedefs and const; arrays print as T[N].

function die_value(line) {
  sub(/^[^:]*: /, "", line)
  sub(/^\(indirect[^)]*\): /, "", line)
  return line
}

# DW_AT_type refers to another DIE by its section offset: "<0x2fd42>".
function ref_of(line,    v) {
  v = die_value(line)
  gsub(/[<>]/, "", v)
  sub(/^0x/, "", v)
  return v
}

function type_text(off, depth,    t) {
  if (off == "" || depth > 20) return "?"
  t = tag[off]
  if (t == "DW_TAG_typedef" || t == "DW_TAG_const_type" || t == "DW_TAG_volatile_type")
    return type_text(type[off], depth + 1)
  if (t == "DW_TAG_array_type") return type_text(type[off], depth + 1) "[" bound[off] + 1 "]"
  return name[off]
}

function type_size(off, depth,    t) {
  if (off == "" || depth > 20) return "?"
  t = tag[off]
  if (t == "DW_TAG_typedef" || t == "DW_TAG_const_type" || t == "DW_TAG_volatile_type")
    return type_size(type[off], depth + 1)
  if (t == "DW_TAG_array_type") return type_size(type[off], depth + 1) * (bound[off] + 1)
  return size[off]
}

# A DIE header: " <2><2fd17>: Abbrev Number: 282 (DW_TAG_member)"
/^ *<[0-9]+><[0-9a-f]+>: Abbrev Number:/ {
  split($1, parts, /[<>]/)
  level = parts[2]
  cur = parts[4]
  if (match($0, /\(DW_TAG_[a-z_]+\)/)) {
    tag[cur] = substr($0, RSTART + 1, RLENGTH - 2)
    depth_of[cur] = level
    # Children of the DIE that opened the current level.
    parent[cur] = open_at[level - 1]
    open_at[level] = cur
    order[++count] = cur
  } else {
    cur = ""
  }
  next
}
cur == "" { next }
/DW_AT_name/ { name[cur] = die_value($0); next }
/DW_AT_byte_size/ { size[cur] = die_value($0) + 0; next }
/DW_AT_type/ { type[cur] = ref_of($0); next }
/DW_AT_upper_bound/ {
  # A subrange gives its array its bound.
  if (tag[cur] == "DW_TAG_subrange_type") bound[parent[cur]] = die_value($0) + 0
  next
}
/DW_AT_count/ {
  if (tag[cur] == "DW_TAG_subrange_type") bound[parent[cur]] = die_value($0) - 1
  next
}
/DW_AT_data_member_location/ { location[cur] = die_value($0) + 0; next }
/DW_AT_declaration/ { declaration[cur] = 1; next }

END {
  for (i = 1; i <= count; ++i) {
    s = order[i]
    if (tag[s] != "DW_TAG_structure_type" || name[s] != record || declaration[s]) continue
    print record " size " size[s]
    for (j = i + 1; j <= count && depth_of[order[j]] > depth_of[s]; ++j) {
      m = order[j]
      if (tag[m] != "DW_TAG_member" || parent[m] != s) continue
      print record "." name[m] " offset " location[m] " type " type_text(type[m], 0) \
            " size " type_size(type[m], 0)
    }
  }
}

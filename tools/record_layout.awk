# Reads `readelf --debug-dump=info` and prints, for every definition of the
# structure named by -v record=NAME, its byte size and each member's offset
# and type, one line each:
#   NAME size 39
#   NAME.id offset 0 type unsigned int size 4
# Types are resolved through typedefs and const; arrays print as T[N].
# With -v root=NAME instead, every named structure, class and union that the
# structure NAME reaches is printed so, with its bases and the linkage names
# of its operations:
#   NAME base BASE offset 0
#   NAME operation _ZN...
# A type reaches its members' and bases' types and the types its operations
# take and return, not what a namespace merely declares (`using ::timespec;`).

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
  if (t == "DW_TAG_pointer_type") return type_text(type[off], depth + 1) "*"
  if (t == "DW_TAG_reference_type") return type_text(type[off], depth + 1) "&"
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
    children[parent[cur]] = children[parent[cur]] " " cur
    open_at[level] = cur
    order[++count] = cur
  } else {
    cur = ""
  }
  next
}
cur == "" { next }
/DW_AT_linkage_name/ { linkage[cur] = die_value($0); next }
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

function is_aggregate(t) {
  return t == "DW_TAG_structure_type" || t == "DW_TAG_class_type" || t == "DW_TAG_union_type"
}

# Marks what the DIE at off reaches: its children and the types they name.
function reach(off,    stack, top, d, n, kids, k) {
  stack[top = 1] = off
  while (top > 0) {
    d = stack[top--]
    if (d == "" || d in reached) continue
    reached[d] = 1
    if (d in type) stack[++top] = type[d]
    n = split(children[d], kids, " ")
    for (k = 1; k <= n; ++k) stack[++top] = kids[k]
  }
}

# A declaration stands for the definition of the same name, when there is one.
function reach_definitions(    i, d, more) {
  more = 1
  while (more) {
    more = 0
    for (d in reached)
      if (declaration[d] && is_aggregate(tag[d])) declared[name[d]] = 1
    for (i = 1; i <= count; ++i) {
      d = order[i]
      if (!(d in reached) && is_aggregate(tag[d]) && !declaration[d] && (name[d] in declared)) {
        reach(d)
        more = 1
      }
    }
  }
}

END {
  if (root != "") {
    for (i = 1; i <= count; ++i)
      if (tag[order[i]] == "DW_TAG_structure_type" && name[order[i]] == root) reach(order[i])
    reach_definitions()
  }
  for (i = 1; i <= count; ++i) {
    s = order[i]
    if (!is_aggregate(tag[s]) || name[s] == "" || declaration[s]) continue
    if (root != "" && !(s in reached)) continue
    if (root == "" && (tag[s] != "DW_TAG_structure_type" || name[s] != record)) continue
    print name[s] " size " size[s]
    for (j = i + 1; j <= count && depth_of[order[j]] > depth_of[s]; ++j) {
      m = order[j]
      if (parent[m] != s) continue
      if (tag[m] == "DW_TAG_member")
        print name[s] "." name[m] " offset " location[m] " type " type_text(type[m], 0) \
              " size " type_size(type[m], 0)
      else if (root != "" && tag[m] == "DW_TAG_inheritance")
        print name[s] " base " type_text(type[m], 0) " offset " location[m]
      else if (root != "" && tag[m] == "DW_TAG_subprogram" && linkage[m] != "")
        print name[s] " operation " linkage[m]
    }
  }
}

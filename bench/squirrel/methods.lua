-- Method calls on class instances with field access.
local Point = {}
Point.__index = Point
function Point.new(x, y) return setmetatable({x = x, y = y}, Point) end
function Point:add(o) self.x = self.x + o.x; self.y = self.y + o.y end
function Point:dot(o) return self.x * o.x + self.y * o.y end
local p, q = Point.new(0, 0), Point.new(1, 2)
local s = 0
for i = 1, 6000000 do
  p:add(q)
  s = (s + p:dot(q)) % 1000003
end
print(s .. " " .. p.x .. " " .. p.y)

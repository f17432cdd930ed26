// Validates an OpenAPI document (path in argv[2]) with swagger-parser; prints "ok" or the error.
const path = require("path");
const { createRequire } = require("module");
const req = createRequire(path.resolve(__dirname, "../../../e2e/package.json"));
const SwaggerParser = req("@apidevtools/swagger-parser");

SwaggerParser.validate(process.argv[2])
  .then(() => console.log("ok"))
  .catch((err) => {
    console.log(String(err.message || err));
    process.exitCode = 1;
  });
